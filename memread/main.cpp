#include "host/host.h"
#include "memread/memread.h"
#include "simulated/open.h"

int main(int argc, char** argv) {
    host::host_start("memread", {simulated::open_simulated_interface, /*dump_panel=*/false,
                                 /*memory_matters=*/true});
    return memread::memread_main(argc, argv);
}
