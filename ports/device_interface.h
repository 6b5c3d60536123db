// The real MIDI interface behind the programs' interface (ports/interface.h),
// one file per system: ports/device_interface.cpp opens Linux's ports (JACK,
// ALSA, a terminal device or pty), ports/device_interface_windows.cpp those
// Windows has. The built-in simulator is opened by interface.cpp itself.
#pragma once

#include <cstdint>

#include "midi/machine.h"
#include "ports/interface.h"
#include "ports/port_choice.h"
#include "ports/wait_planner.h"

namespace ports {

// Opens the port a run has chosen (any kind but the simulator) with the
// MPU-401 model in front of it, alive until the program ends; nullptr with
// the failure's words.
midi::MachineServices* open_device(const char* program, const PortChoice& port,
                                   const WaitBudget& budget, InterfaceFailure& failure);

// Reads what the open device has sent for up to `wait_ms` (host_check_interface_input);
// nothing without one.
void check_device_input(std::uint32_t wait_ms);

}  // namespace ports
