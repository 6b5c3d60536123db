#include "memread/memread.h"
#include "ports/interface.h"
#include "simstack/open.h"

int main(int argc, char** argv) {
    ports::host_start("memread", {simstack::open_simulated_interface, /*dump_panel=*/false,
                                  /*memory_matters=*/true});
    return memread::memread_main(argc, argv);
}
