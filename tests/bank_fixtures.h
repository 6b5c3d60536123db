// Bank files for the memlist and memconv tests: a backup of the simulated
// synthesizer's factory image made by memgrab, and the readers and writers
// of other hands (Debian's python3-mido, midicsv) run as children.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "d10/dump_file.h"
#include "d10/message.h"
#include "support/run_program.h"

namespace bank_fixtures {

// Debian's python, which has mido; not the one a user's PATH may put first.
inline const std::string PYTHON = "/usr/bin/python3";

inline bool have_python() {
    return access(PYTHON.c_str(), X_OK) == 0;
}

inline bool have_mido() {
    static const bool found = [] {
        if (access(PYTHON.c_str(), X_OK) != 0) return false;
        return run_program(PYTHON, {"-c", "import mido"}, {}, "").exit_code == 0;
    }();
    return found;
}

inline bool have_midicsv() {
    return access("/usr/bin/midicsv", X_OK) == 0 && access("/usr/bin/csvmidi", X_OK) == 0;
}

// BACKUP.INT in `dir`: memgrab's dump of a fresh simulated D-10.
inline std::string make_backup(const TempDir& dir) {
    const ProgramRun run =
        run_program(program_path("memgrab"), {"backup"}, {"MPU_PORT=sim"}, "", dir.path());
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    return dir.file("BACKUP.INT");
}

inline ProgramRun memconv(const std::vector<std::string>& args, const std::string& cwd = "") {
    return run_program(program_path("memconv"), args, {}, "", cwd);
}

inline ProgramRun memlist(const std::vector<std::string>& args, const std::string& cwd = "") {
    return run_program(program_path("memlist"), args, {"LC_ALL=C.UTF-8"}, "", cwd);
}

inline d10::Bytes bytes_of(const std::string& text) {
    return d10::Bytes(text.begin(), text.end());
}

inline std::string text_of(const d10::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The messages of a .syx.
inline std::vector<d10::Bytes> messages_of(const std::string& file) {
    const d10::SplitStream split = d10::split_messages(bytes_of(file), 0);
    EXPECT_TRUE(split.problems.empty());
    std::vector<d10::Bytes> messages;
    for (const d10::FramedMessage& message : split.messages) messages.push_back(message.bytes);
    return messages;
}

}  // namespace bank_fixtures
