// The state file keeps the simulated synthesizer's memory and the interface
// model's state from one program run to the next (MPU_PORT=sim:PATH, and
// d10sim --state). `error` gets the reason of a failure: the system's text
// for a file that cannot be opened, read or written, or a description of
// what is wrong with its content.
#pragma once

#include <string>

#include "host/interface_state.h"
#include "sim/memory.h"

namespace simulated {

bool save_sim_state(const std::string& path, const sim::SynthMemory& memory,
                    const host::InterfaceState& interface, std::string& error);
bool load_sim_state(const std::string& path, sim::SynthMemory& memory,
                    host::InterfaceState& interface, std::string& error);

}  // namespace simulated
