// The state file keeps the simulated synthesizer's memory and the interface
// model's state from one program run to the next (MPU_PORT=sim:PATH, and
// d10sim --state). `error` gets the reason of a failure: the system's text
// for a file that cannot be opened, read or written, or a description of
// what is wrong with its content.
#pragma once

#include <string>

#include "ports/interface_state.h"
#include "synth/memory.h"

namespace simstack {

bool save_sim_state(const std::string& path, const synth::SynthMemory& memory,
                    const ports::InterfaceState& interface, std::string& error);
bool load_sim_state(const std::string& path, synth::SynthMemory& memory,
                    ports::InterfaceState& interface, std::string& error);

}  // namespace simstack
