#include "host/host.h"
#include "memcomp/memcomp.h"

int main(int argc, char** argv) {
    host_start("memcomp");
    return memcomp::memcomp_main(argc, argv);
}
