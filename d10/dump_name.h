// The dump file's name rule, shared by every program that writes or reads
// a dump file: a word in, the file's name or the reason it is refused out.
#pragma once

#include <cstddef>
#include <string>

namespace d10 {

// The longest path the host takes (Linux's PATH_MAX, its zero byte
// included): a longer name is refused rather than cut.
constexpr std::size_t LONGEST_PATH = 4096;

struct DumpName {
    std::string name;     // the file's name, when accepted
    const char* refusal;  // nullptr when accepted; else why not, in the installed language
    bool accepted() const { return refusal == nullptr; }
};

// The rule of the design, made for MS-DOS's case-blind names, applied to
// the last part of the path: a to z upper-cased, ".INT" added to a name
// without a ".", and a name refused whose text from its first "." on is
// not ".INT", or that has no name before it.
DumpName dump_name(const std::string& word);

}  // namespace d10
