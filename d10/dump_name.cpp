#include "d10/dump_name.h"

#include "d10/wording.h"

namespace d10 {

namespace {

DumpName refuse(const char* why) {
    return {std::string(), why};
}

}  // namespace

DumpName dump_name(const std::string& word) {
    if (word.size() > LONGEST_PATH) return refuse(translated("the name is too long"));
    std::string name = word;

    // The rule applies to the file's own name only: on Linux the
    // directories are taken as written, "." and ".." among them.
    const std::size_t slash = name.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (start == name.size()) return refuse(translated("no file name"));

    // Byte by byte, also the second byte of a double-byte character, as
    // the original did.
    for (std::size_t i = start; i < name.size(); ++i) {
        if (name[i] >= 'a' && name[i] <= 'z') name[i] = static_cast<char>(name[i] - 0x20);
    }

    // Only the first "." counts: a second extension refuses the name, and
    // so does a name that is nothing but its extension (".INT" would be a
    // hidden file without a name).
    const std::size_t dot = name.find('.', start);
    if (dot == start) return refuse(translated("no file name before the \".\""));
    if (dot != std::string::npos) {
        if (name.compare(dot, std::string::npos, ".INT") == 0) return {name, nullptr};
        return refuse(
            translated("a dump file's name ends in .INT, or has no extension (.INT is added)"));
    }
    return {name + ".INT", nullptr};
}

}  // namespace d10
