#include "host/host.h"
#include "memprep/memprep.h"

int main(int argc, char** argv) {
    host_start("memprep");
    return memprep_main(argc, argv);
}
