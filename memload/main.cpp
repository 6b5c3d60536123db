#include "memload/memload.h"
#include "ports/interface.h"
#include "simstack/open.h"

int main(int argc, char** argv) {
    ports::host_start("memload", {simstack::open_simulated_interface, /*dump_panel=*/false,
                                  /*memory_matters=*/true});
    return memload::memload_main(argc, argv);
}
