#include "host/host.h"
#include "memgrab/memgrab.h"
#include "simulated/open.h"

int main(int argc, char** argv) {
    host_start("memgrab", {open_simulated_interface, /*dump_panel=*/true});
    return memgrab_main(argc, argv);
}
