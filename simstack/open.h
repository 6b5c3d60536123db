// The programs' built-in interface: the simulated D-10 that the port word
// unset, "sim" or "sim:PATH" names (ports/port_choice.h), with MPU_SIM's settings, given to the
// host layer by each program's main().
#pragma once

#include "ports/interface.h"

namespace simstack {

// nullptr with the failure: a state file that cannot be used, MPU_SIM's
// settings refused.
midi::MachineServices* open_simulated_interface(const ports::SimulatedRequest& request,
                                                ports::InterfaceFailure& failure);

}  // namespace simstack
