// The state file of sim:PATH held for a run, on every system: one holder at
// a time, saves that the next run finds, and the files it refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "d10/memory_image.h"
#include "simstack/held_state.h"
#include "synth/memory.h"

using namespace ports;
using namespace simstack;
using namespace synth;

namespace {

std::string temp_path(const char* name) {
    return std::string(D10_BINARY_DIR) + "/test_held_" + name;
}

using Failure = HeldStateFile::Failure;
using WhenBusy = HeldStateFile::WhenBusy;

Failure open_held(HeldStateFile& file, const std::string& path, std::string& error) {
    return file.open(path, WhenBusy::REFUSE, nullptr, nullptr, error);
}

TEST(HeldStateFile, OneHolderAtATimeAndEachSaveIsWhatTheNextRunFinds) {
    const std::string path = temp_path("state");
    std::remove(path.c_str());
    const std::uint32_t at = d10::linear_address(0x07, 0x12, 0x5A);
    std::string error;
    {
        HeldStateFile first;
        ASSERT_EQ(open_held(first, path, error), Failure::NONE) << error;
        // A file made now is empty: a fresh synthesizer.
        SynthMemory memory;
        InterfaceState interface;
        ASSERT_TRUE(first.load(memory, interface, error)) << error;
        EXPECT_EQ(memory, SynthMemory());

        HeldStateFile second;
        EXPECT_EQ(open_held(second, path, error), Failure::BUSY);
        EXPECT_FALSE(second.held());

        // Two saves while held: the second is what stays, and the hold
        // goes on through both.
        memory.write(at, 0x21);
        ASSERT_TRUE(first.save(memory, InterfaceState{false, true}, error)) << error;
        memory.write(at, 0x22);
        ASSERT_TRUE(first.save(memory, InterfaceState{true, true}, error)) << error;
        EXPECT_EQ(open_held(second, path, error), Failure::BUSY);
    }
    HeldStateFile next;
    ASSERT_EQ(open_held(next, path, error), Failure::NONE) << error;
    SynthMemory memory;
    InterfaceState interface { false, false };
    ASSERT_TRUE(next.load(memory, interface, error)) << error;
    EXPECT_EQ(memory.read(at), 0x22);
    EXPECT_TRUE(interface.thru_on);
    EXPECT_TRUE(interface.exclusive_to_host);
    std::remove(path.c_str());
}

TEST(HeldStateFile, WhatHoldsNoStateIsRefusedAsItShouldBe) {
    std::string error;
    HeldStateFile file;
    // A directory cannot be read as a state; a folder that is not there
    // cannot take one.
    EXPECT_EQ(open_held(file, D10_BINARY_DIR, error), Failure::READ);
    EXPECT_EQ(open_held(file, temp_path("no_such_dir/state"), error), Failure::WRITE);
    // A file that is no state file opens, and its load says so.
    const std::string path = temp_path("not_state");
    std::ofstream(path, std::ios::binary) << "not a state file";
    ASSERT_EQ(open_held(file, path, error), Failure::NONE) << error;
    SynthMemory memory;
    InterfaceState interface;
    EXPECT_FALSE(file.load(memory, interface, error));
    EXPECT_FALSE(error.empty());
    std::remove(path.c_str());
}

}  // namespace
