#include "host/host.h"
#include "memput/memput.h"
#include "simulated/open.h"

int main(int argc, char** argv) {
    host_start("memput", {open_simulated_interface, /*dump_panel=*/false});
    return memput_main(argc, argv);
}
