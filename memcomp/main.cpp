#include "host/host.h"
#include "memcomp/memcomp.h"
#include "simulated/open.h"

int main(int argc, char** argv) {
    host::host_start("memcomp", {simulated::open_simulated_interface, /*dump_panel=*/false,
                                 /*memory_matters=*/true});
    return memcomp::memcomp_main(argc, argv);
}
