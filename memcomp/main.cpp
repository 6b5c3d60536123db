#include "memcomp/memcomp.h"
#include "ports/interface.h"
#include "simstack/open.h"

int main(int argc, char** argv) {
    ports::host_start("memcomp", {simstack::open_simulated_interface, /*dump_panel=*/false,
                                  /*memory_matters=*/true});
    return memcomp::memcomp_main(argc, argv);
}
