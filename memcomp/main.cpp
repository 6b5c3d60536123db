#include "host/host.h"
#include "memcomp/memcomp.h"
#include "simulated/open.h"

int main(int argc, char** argv) {
    host_start("memcomp", {open_simulated_interface, /*dump_panel=*/false});
    return memcomp::memcomp_main(argc, argv);
}
