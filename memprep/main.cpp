#include "host/host.h"
#include "memprep/memprep.h"
#include "simulated/open.h"

int main(int argc, char** argv) {
    host_start("memprep", {open_simulated_interface, /*dump_panel=*/false});
    return memprep_main(argc, argv);
}
