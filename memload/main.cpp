#include "host/host.h"
#include "memload/memload.h"
#include "simulated/open.h"

int main(int argc, char** argv) {
    host::host_start("memload", {simulated::open_simulated_interface, /*dump_panel=*/false,
                                 /*memory_matters=*/true});
    return memload::memload_main(argc, argv);
}
