#include "host/host.h"
#include "memput/memput.h"

int main(int argc, char** argv) {
    host_start("memput");
    return memput_main(argc, argv);
}
