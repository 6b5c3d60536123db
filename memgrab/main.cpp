#include "host/host.h"
#include "memgrab/memgrab.h"

int main(int argc, char** argv) {
    host_start("memgrab");
    return memgrab_main(argc, argv);
}
