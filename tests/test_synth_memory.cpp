/*
 * Checks the memory image of the simulated unit: its factory content, which address ranges exist,
 * and how it is saved to and loaded from a state file. The tests address cells by linear address,
 * in which each of the three address bytes counts as a digit of 7 bits, so 05 00 00 is 5 * 16384.
 * Reads and writes go straight to the image, with no MIDI involved. The state tests write real
 * files and remove them when they get to their end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "simstack/state_file.h"
#include "support/english_tool_texts.h"
#include "synth/memory.h"

using namespace host;
using namespace ports;
using namespace synth;
using namespace simstack;

namespace {

// The two state tests use different names, so they do not overwrite each other's file when run at
// the same time.
std::string temp_path(const char* name) {
    return std::string(D10_BINARY_DIR) + "/test_sim_" + name;
}

TEST(SimMemory, TheFactoryImageIsTheSameEveryTimeAndHoldsOnlyDataBytes) {
    const SynthMemory first;
    const SynthMemory second;
    // Other tests compare a changed memory with a newly made one, which works only if every new
    // image is the same.
    EXPECT_EQ(first, second);
    for (const d10::Area& area : d10::d10_memory_areas) {
        SCOPED_TRACE(area.name);
        int nonzero = 0;
        for (std::uint32_t i = 0; i < area.size(); ++i) {
            // Bytes of 80 and above are status bytes in MIDI and could not be sent inside an
            // exclusive message.
            ASSERT_LE(first.read(area.start + i), 0x7F);
            nonzero += first.read(area.start + i) != 0;
        }
        // An area of nothing but zeros would hide errors, since reading the wrong cell would give
        // the same value.
        EXPECT_GT(nonzero, 0);
    }
}

TEST(SimMemory, TheFactoryRecordsLookLikeAD10s) {
    const SynthMemory memory;
    std::set<std::uint8_t> tone_numbers;
    for (std::uint32_t i = 0; i < 128; ++i) {
        const std::uint32_t timbre = d10::TIMBRE_MEMORY.start + i * d10::TIMBRE_RECORD_BYTES;
        EXPECT_LE(memory.read(timbre), 3);       // tone group
        EXPECT_LE(memory.read(timbre + 1), 63);  // tone number
        EXPECT_LE(memory.read(timbre + 2), 48);  // key shift
        EXPECT_EQ(memory.read(timbre + 3), 50);  // fine tune
        tone_numbers.insert(memory.read(timbre + 1));
    }
    // With at most 64 different numbers possible, more than 30 shows that the records vary and are
    // not copies of one.
    EXPECT_GT(tone_numbers.size(), 30u);

    std::set<std::string> patch_names;
    for (std::uint32_t i = 0; i < 128; ++i) {
        const std::uint32_t patch = d10::PATCH_MEMORY.start + i * d10::PATCH_RECORD_BYTES;
        EXPECT_LE(memory.read(patch), 2);         // key mode
        EXPECT_LE(memory.read(patch + 16), 8);    // reverb type
        EXPECT_LE(memory.read(patch + 20), 100);  // patch level
        std::string name;
        // Bytes 21 to 36 of the record are the name, 16 characters, which leaves byte 37 as the
        // last of the record.
        for (std::uint32_t k = 21; k < 37; ++k) name += static_cast<char>(memory.read(patch + k));
        for (char c : name) EXPECT_TRUE(c >= 0x20 && c < 0x7F);
        EXPECT_NE(name[0], ' ');
        patch_names.insert(name);
        EXPECT_EQ(memory.read(patch + 37), 0);
    }
    // The set drops duplicates, so it reaches 128 only if no two patches share a name.
    EXPECT_EQ(patch_names.size(), 128u);

    for (std::uint32_t i = 0; i < 64; ++i) {
        // Tones lie TONE_STRIDE apart, which is more than a record fills; the loop over the rest
        // checks that the gap reads as 0.
        const std::uint32_t tone = d10::TONE_MEMORY.start + i * d10::TONE_STRIDE;
        for (std::uint32_t k = 0; k < 10; ++k) {
            const std::uint8_t c = memory.read(tone + k);
            EXPECT_TRUE(c >= 0x20 && c < 0x7F);
        }
        EXPECT_LE(memory.read(tone + 10), 12);  // structures
        EXPECT_LE(memory.read(tone + 11), 12);
        for (std::uint32_t k = d10::TONE_RECORD_BYTES; k < d10::TONE_STRIDE; ++k)
            EXPECT_EQ(memory.read(tone + k), 0);  // padding
    }
    EXPECT_EQ(memory.read(d10::SYSTEM_AREA.start), 0x40);  // master tune
}

TEST(SimMemory, ContainsOnlyRangesInsideTheAreas) {
    const SynthMemory memory;
    struct Case {
        std::uint32_t linear;
        std::uint32_t count;
        bool inside;
    };
    // Most cases stand on either side of an edge. The area at 05 00 00 has 1024 bytes, 8 * 128,
    // and so ends at 05 07 7F; one byte more is outside. A range may cross from one area to the
    // next where no gap lies between: 128 bytes from 08 7F 00 reach 08 7F 7F, and 340 more (2 *
    // 128 + 84) end at 09 02 53.
    const Case cases[] = {
        {d10::linear_address(0x05, 0x00, 0x00), 1024, true},
        {d10::linear_address(0x05, 0x00, 0x00), 1025, false},
        {d10::linear_address(0x04, 0x7F, 0x7F), 1, false},
        {d10::linear_address(0x07, 0x25, 0x7F), 1, true},
        {d10::linear_address(0x07, 0x26, 0x00), 1, false},
        {d10::linear_address(0x08, 0x7F, 0x00), 128 + 340, true},  // tone memory into rhythm set-up
        {d10::linear_address(0x09, 0x02, 0x53), 1, true},
        {d10::linear_address(0x09, 0x02, 0x54), 1, false},
        {d10::linear_address(0x03, 0x01, 0x10), 340, true},  // rhythm set-up temporary
        {d10::linear_address(0x04, 0x01, 0x76), 246, true},  // tone temporary, part 2
        {d10::linear_address(0x10, 0x00, 0x31), 1, true},
        {d10::linear_address(0x10, 0x00, 0x31), 2, false},
        {d10::linear_address(0x20, 0x00, 0x00), 1, false},
    };
    for (const Case& c : cases) EXPECT_EQ(memory.contains(c.linear, c.count), c.inside) << c.linear;
}

TEST(SimMemory, WritesOutsideTheAreasAreIgnoredAndDifferencesAreFound) {
    SynthMemory memory;
    const SynthMemory factory;
    // 06 00 00 lies in no area: the write is dropped and the cell reads as 0.
    memory.write(d10::linear_address(0x06, 0x00, 0x00), 0x12);
    EXPECT_EQ(memory.read(d10::linear_address(0x06, 0x00, 0x00)), 0);
    EXPECT_EQ(memory.first_difference(factory), -1);

    const std::uint32_t at = d10::linear_address(0x08, 0x10, 0x05);
    // Flipping a bit is sure to change the cell, where a fixed value might be the one already
    // there, and 0x40 leaves it a data byte.
    memory.write(at, memory.read(at) ^ 0x40);
    EXPECT_NE(memory, factory);
    // The result is signed because -1 stands for no difference; otherwise it is the linear address
    // of the first cell that differs.
    EXPECT_EQ(memory.first_difference(factory), static_cast<std::int32_t>(at));
}

TEST(SimMemory, TheStateFileKeepsMemoryAndInterfaceState) {
    const std::string path = temp_path("state");
    SynthMemory memory;
    memory.write(d10::linear_address(0x07, 0x12, 0x5A), 0x21);
    // Offset 49 is 10 00 31, the last byte of the system area, so a file that ends too early would
    // show.
    memory.write(d10::SYSTEM_AREA.start + 49, 0x7F);
    std::string error;
    ASSERT_TRUE(save_sim_state(path, memory, InterfaceState{false, true}, error)) << error;

    SynthMemory loaded;
    // Both members start as the opposite of what was saved, so each check below fails unless the
    // load really set it.
    InterfaceState interface { true, false };
    ASSERT_TRUE(load_sim_state(path, loaded, interface, error)) << error;
    EXPECT_EQ(loaded.first_difference(memory), -1);
    EXPECT_FALSE(interface.thru_on);
    EXPECT_TRUE(interface.exclusive_to_host);
    std::remove(path.c_str());
}

TEST(SimMemory, ATruncatedForeignOrMissingStateFileIsRefusedAndChangesNothing) {
    const std::string path = temp_path("bad_state");
    std::string error;
    ASSERT_TRUE(save_sim_state(path, SynthMemory(), InterfaceState{false, true}, error));
    std::string whole;
    {
        // The damaged files are made from a good one, so that each has just the one fault. The
        // block closes the file before it is written again.
        std::ifstream in(path, std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::string damaged = whole;
    // The length stays right, so only a check of the content can find this byte, which is no data
    // byte.
    damaged[damaged.size() - 1] = static_cast<char>(0x80);

    struct Case {
        std::string content;
        const char* error;
    };
    // The first 9 bytes are enough to know the file as a state file, so that cut counts as
    // truncated, while an empty file counts as foreign.
    const Case cases[] = {
        {whole.substr(0, whole.size() - 1), "truncated simulator state file"},
        {whole.substr(0, 9), "truncated simulator state file"},
        {whole + "x", "simulator state file longer than its content"},
        {"F0 41 10 16 just some text", "not a simulator state file"},
        {"", "not a simulator state file"},
        {damaged, "damaged simulator state file"},
    };
    for (const Case& c : cases) {
        {
            // The block ends before the load, which closes the stream and so puts the whole
            // content on disk.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << c.content;
        }
        SynthMemory memory;
        // A factory tone group is at most 3, so 0x33 makes this memory differ from the factory's,
        // and a failed load that reset it would be noticed.
        memory.write(d10::TIMBRE_MEMORY.start, 0x33);
        const SynthMemory before = memory;
        InterfaceState interface { true, false };
        EXPECT_FALSE(load_sim_state(path, memory, interface, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(memory, before);
        // The file was saved with thru_on false, so true shows that nothing was taken from it.
        EXPECT_TRUE(interface.thru_on);
    }
    std::remove(path.c_str());

    SynthMemory memory;
    InterfaceState interface;
    EXPECT_FALSE(load_sim_state(temp_path("no_such_file"), memory, interface, error));
    EXPECT_EQ(error, "No such file or directory");
    // The directory does not exist, so the file cannot be created.
    EXPECT_FALSE(save_sim_state(temp_path("no_such_dir/state"), memory, interface, error));
    EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
