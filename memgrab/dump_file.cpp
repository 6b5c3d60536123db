#include "memgrab/dump_file.h"

#include <cstring>

namespace memgrab {

char dump_file_name[DUMP_FILE_NAME_SIZE];
const char* dump_name_refusal = "";

namespace {

int refuse(const char* why) {
    dump_name_refusal = why;
    return 1;
}

}  // namespace

int make_dump_file_name(int argc, char** argv) {
    dump_name_refusal = "";
    if (argc < 2) return refuse("no dump file named");
    const std::size_t length = std::strlen(argv[1]);
    // Longer than any path the host takes: refused rather than cut.
    if (length + 5 > sizeof dump_file_name) return refuse("the name is too long");
    std::memcpy(dump_file_name, argv[1], length + 1);

    // The rule of the design, made for MS-DOS's case-blind names, applies
    // to the file's own name only: on Linux the directories are taken as
    // written, "." and ".." among them.
    char* slash = std::strrchr(dump_file_name, '/');
    char* name = slash == nullptr ? dump_file_name : slash + 1;
    if (*name == '\0') return refuse("no file name");

    // Byte by byte, also the second byte of a double-byte character, as
    // the original did.
    for (char* p = name; *p != '\0'; ++p) {
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 0x20);
    }

    // Only the first "." counts: a second extension refuses the name, and
    // so does a name that is nothing but its extension (".INT" would be a
    // hidden file without a name).
    const char* dot = std::strchr(name, '.');
    if (dot == name) return refuse("no file name before the \".\"");
    if (dot != nullptr) {
        if (std::strcmp(dot, ".INT") == 0) return 0;
        return refuse("a dump file's name ends in .INT, or has no extension (.INT is added)");
    }
    std::memcpy(dump_file_name + length, ".INT", 5);
    return 0;
}

}  // namespace memgrab
