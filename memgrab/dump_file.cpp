#include "memgrab/dump_file.h"

#include <cstring>

char dump_file_name[DUMP_FILE_NAME_SIZE];

int make_dump_file_name(int argc, char** argv) {
    if (argc < 2) return 1;
    const std::size_t length = std::strlen(argv[1]);
    // Longer than any path the host takes: refused rather than cut.
    if (length + 5 > sizeof dump_file_name) return 1;
    std::memcpy(dump_file_name, argv[1], length + 1);

    // Byte by byte, also the second byte of a double-byte character, as
    // the original did.
    for (char* p = dump_file_name; *p != '\0'; ++p) {
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 0x20);
    }

    // Only the first "." counts: a dot in a directory part or a second
    // extension refuses the name.
    const char* dot = std::strchr(dump_file_name, '.');
    if (dot != nullptr) return std::strcmp(dot, ".INT") == 0 ? 0 : 1;
    std::memcpy(dump_file_name + length, ".INT", 5);
    return 0;
}
