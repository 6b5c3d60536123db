#include "host/host.h"
#include "memread/memread.h"

int main(int argc, char** argv) {
    host_start("memread");
    return memread::memread_main(argc, argv);
}
