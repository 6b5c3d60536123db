// The memory a state file of the simulated synthesizer holds (d10sim's
// --state, MPU_PORT=sim:PATH), for the tests that compare with it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ports/interface_state.h"
#include "simstack/state_file.h"
#include "synth/memory.h"

inline synth::SynthMemory state_memory(const std::string& path) {
    synth::SynthMemory memory;
    ports::InterfaceState interface;
    std::string error;
    EXPECT_TRUE(simstack::load_sim_state(path, memory, interface, error)) << error;
    return memory;
}
