// Bank files for the memlist and memconv tests: a backup of the simulated
// synthesizer's factory image made by memgrab, and the readers and writers
// of other hands (Debian's python3-mido, midicsv) run as children.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "d10/dump_file.h"
#include "d10/memory_map.h"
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

// A file shaped as Roland's published factory set for the D-5/D-10/D-20:
// a format 0 MIDI file of 480 ticks a quarter with one track, DT1 messages
// of 256 data bytes on 256-address boundaries (266 bytes each) 150 ms
// apart, in the order system area, timbres, patches, tones with the rhythm
// set-up, then the D-5's three blocks at 0D 00 00, and bytes after the only
// track that are no chunk. Made by hand here, not by d10::write_smf, and
// filled from `image` (every byte of the dump runs present).
inline std::string roland_factory_mid(const d10::MemoryImage& image) {
    std::vector<d10::Bytes> messages;
    auto run = [&](std::uint32_t start, std::uint32_t size, bool d5) {
        for (std::uint32_t at = start; at < start + size;) {
            const std::uint32_t end = std::min(start + size, (at / 256 + 1) * 256);
            d10::Bytes data;
            for (std::uint32_t a = at; a < end; ++a)
                data.push_back(d5 ? static_cast<std::uint8_t>(a * 3 & 0x7F) : image.read(a));
            messages.push_back(d10::dt1(0x10, at, data.data(), data.size()));
            at = end;
        }
    };
    run(d10::SYSTEM_AREA.start, 50, false);
    run(d10::TIMBRE_MEMORY.start, 1024, false);
    run(d10::PATCH_MEMORY.start, 4864, false);
    run(d10::TONE_MEMORY.start, 16384 + 340, false);
    run(d10::linear_address(0x0D, 0x00, 0x00), 768, true);
    auto number = [](d10::Bytes& out, std::uint32_t value) {
        d10::Bytes reversed{static_cast<std::uint8_t>(value & 0x7F)};
        while ((value >>= 7) != 0)
            reversed.push_back(static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
        out.insert(out.end(), reversed.rbegin(), reversed.rend());
    };
    d10::Bytes track{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};  // 500000 us a quarter
    for (std::size_t i = 0; i < messages.size(); ++i) {
        number(track, i == 0 ? 0 : 144);  // 150 ms at 480 ticks a quarter
        track.push_back(0xF0);
        number(track, static_cast<std::uint32_t>(messages[i].size() - 1));
        track.insert(track.end(), messages[i].begin() + 1, messages[i].end());
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::string file("MThd\0\0\0\x06\0\0\0\x01\x01\xE0MTrk", 18);
    for (int shift = 24; shift >= 0; shift -= 8)
        file += static_cast<char>(track.size() >> shift & 0xFF);
    file += text_of(track);
    return file + std::string("\0\0\x1A\x1A trailing, no chunk\r\n", 25);
}

// The same messages as `amidi -r -a` saves them from a unit that sends
// active sensing: FE between messages and, as MIDI allows, inside one.
inline std::string with_active_sensing(const std::vector<d10::Bytes>& messages) {
    std::string file = "\xFE";
    for (std::size_t i = 0; i < messages.size(); ++i) {
        std::string message = text_of(messages[i]);
        if (i == 1) message.insert(100, "\xFE");
        file += message;
        if (i % 3 == 0) file += i == 0 ? "\xFE\xF8" : "\xFE";
    }
    return file;
}

}  // namespace bank_fixtures
