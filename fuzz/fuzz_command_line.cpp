// The command lines: the dump file's name rule that memgrab and memput
// apply to their argument, and memprep's whole command line (path, kind of
// set, unit and g options) with the end of the input at every key read.
// The input is the argument words, separated by zero bytes.
//
// The name rule, on the file's own name behind the last "/": a name is
// refused exactly when there is none, when that file name is empty or
// begins with ".", or when its text from its first "." on is not ".INT"
// once upper-cased; an accepted name is the argument with a to z of the
// file name upper-cased, ".INT" added when it has no ".".
// memprep: exit code 1 for no path, or a path without a "." or whose text
// behind its last "." is neither tmb nor ptc (case ignored); else 0 or 1
// as the set-up went; the unit is the one its option gives, 17 to 32.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_bench.h"
#include "host/dump_file.h"
#include "memprep/memprep.h"

using namespace midi;
using namespace host;
using namespace ports;
using namespace synth;
using namespace simstack;
using namespace memprep;

namespace {

constexpr std::size_t WORDS_MAX = 6;
std::string scratch;
std::string home;

bool expected_name(const std::vector<std::string>& words, std::string& name) {
    if (words.empty()) return false;
    name = words[0];
    if (name.size() + 5 > DUMP_FILE_NAME_SIZE) return false;
    const std::size_t slash = name.rfind('/');
    const std::size_t file = slash == std::string::npos ? 0 : slash + 1;
    if (file == name.size() || name[file] == '.') return false;
    for (std::size_t i = file; i < name.size(); ++i)
        if (name[i] >= 'a' && name[i] <= 'z') name[i] = static_cast<char>(name[i] - 'a' + 'A');
    const std::size_t dot = name.find('.', file);
    if (dot == std::string::npos) {
        name += ".INT";
        return true;
    }
    return name.compare(dot, std::string::npos, ".INT") == 0;
}

bool same_letters(const std::string& text, const char* lower) {
    if (text.size() != std::strlen(lower)) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c =
            text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != lower[i]) return false;
    }
    return true;
}

// The options count only with one or two words behind the path.
std::uint8_t unit_expected(const std::vector<std::string>& words) {
    if (words.size() != 2 && words.size() != 3) return 0x10;
    return expected_device_id({words.begin() + 1, words.end()});
}

// Whether memprep takes the path (and goes on to the set-up).
bool path_taken(const std::vector<std::string>& words) {
    if (words.empty()) return false;
    const std::size_t dot = words[0].rfind('.');
    if (dot == std::string::npos) return false;
    const std::string extension = words[0].substr(dot + 1);
    return same_letters(extension, "tmb") || same_letters(extension, "ptc");
}

// Small sets in the scratch directory, for command lines that name them.
void write_sets() {
    Bytes timbres(SET_HEADER_SIZE, 0);
    std::memcpy(timbres.data(), "FUZZ", 4);
    timbres[27] = 1;
    timbres[28] = 1;
    timbres.insert(timbres.end(), {0, 0});
    timbres.insert(timbres.end(), {0x00, 0x05, 0x18, 0x32, 0x02, 0x02, 0x00, 0x00});
    Bytes tone(TONE_RECORD_SIZE, 0x01);
    std::memcpy(tone.data(), "Fuzz Tone ", 10);
    timbres.insert(timbres.end(), tone.begin(), tone.end());
    write_whole_file((scratch + "/a.tmb").c_str(), timbres.data(), timbres.size());

    Bytes patches(SET_HEADER_SIZE, 0);
    patches[27] = 1;
    patches.insert(patches.end(), {0, 0});
    patches.insert(patches.end(), PATCH_RECORD_SIZE, 0x02);
    write_whole_file((scratch + "/a.ptc").c_str(), patches.data(), patches.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch = quiet_process();
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) property_failed("no working directory");
    home = cwd;
    write_sets();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words;
    if (size > 0) words.emplace_back();
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != 0) {
            words.back() += static_cast<char>(data[i]);
        } else if (words.size() < WORDS_MAX) {
            words.emplace_back();
        } else {
            break;
        }
    }
    std::vector<std::string> storage = {"program"};
    storage.insert(storage.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& word : storage) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    std::string name;
    const bool accepted = expected_name(words, name);
    const int refused = make_dump_file_name(argc, argv.data());
    check(refused == (accepted ? 0 : 1), "the name rule refuses exactly the names it should");
    if (accepted) check(name == dump_file_name, "an accepted name is upper-cased, with .INT");

    // memprep may change its arguments' storage no more than it reads it:
    // the words are handed over afresh.
    storage = {"memprep"};
    storage.insert(storage.end(), words.begin(), words.end());
    argv.clear();
    for (std::string& word : storage) argv.push_back(word.data());
    argv.push_back(nullptr);
    FuzzBench bench{SynthSettings{}};
    device_id = d10::DEFAULT_DEVICE;
    program.skip_confirmation = 0;
    if (chdir(scratch.c_str()) != 0) property_failed("cannot enter the scratch directory");
    const int code = memprep_main(argc, argv.data());
    if (chdir(home.c_str()) != 0) property_failed("cannot go back to the working directory");
    if (!path_taken(words)) check(code == 1, "a path memprep does not take is exit code 1");
    check(code == 0 || code == 1, "memprep's exit code is 0 or 1");
    if (path_taken(words))
        check(device_id == unit_expected(words), "the unit option gives the unit");
    return 0;
}
