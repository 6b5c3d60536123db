#include "host/dump_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "host/files.h"

namespace host {

char dump_file_name[DUMP_FILE_NAME_SIZE];
const char* dump_name_refusal = "";

namespace {

// As the design's file system compared names: letters in either case.
bool same_but_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y && std::tolower(x) != std::tolower(y)) return false;
    }
    return true;
}

}  // namespace

int make_dump_file_name(int argc, char** argv) {
    dump_name_refusal = "";
    if (argc < 2) {
        dump_name_refusal = "no dump file named";
        return 1;
    }
    const d10::DumpName made = d10::dump_name(argv[1]);
    if (!made.accepted()) {
        dump_name_refusal = made.refusal;
        return 1;
    }
    // The design's file system told no case apart: an existing file that
    // differs from the name only in case (OUT.int, as another tool wrote
    // it) is that file; two such files leave no one file to take.
    std::string name = made.name;
    const std::size_t slash = name.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    std::vector<std::string> same;
    for (const std::string& entry : directory_names(directory))
        if (same_but_case(entry, base)) same.push_back(entry);
    std::sort(same.begin(), same.end());
    if (same.size() > 1) {
        static std::string refusal;
        const std::string prefix = slash == std::string::npos ? "" : directory;
        refusal = "\"" + prefix + same[0] + "\" and \"" + prefix + same[1] +
                  "\" differ only in case, and a dump file's name does not tell them apart: "
                  "rename one";
        dump_name_refusal = refusal.c_str();
        return 1;
    }
    if (same.size() == 1 && same[0] != base) {
        name = (slash == std::string::npos ? "" : directory) + same[0];
        if (name.size() + 1 > sizeof dump_file_name) name = made.name;
    }
    std::memcpy(dump_file_name, name.c_str(), name.size() + 1);
    return 0;
}

}  // namespace host
