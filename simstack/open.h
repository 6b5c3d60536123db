// The programs' built-in interface: the simulated D-10 that MPU_PORT unset,
// "sim" or "sim:PATH" names, with MPU_SIM's settings, given to the host
// layer by each program's main().
#pragma once

#include "ports/interface.h"

namespace simstack {

midi::MachineServices* open_simulated_interface(const ports::SimulatedRequest& request);

}  // namespace simstack
