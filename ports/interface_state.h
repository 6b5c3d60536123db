// What the MPU-401 model keeps of its set-up: thru, and whether exclusive
// messages reach the computer. The built-in interface keeps it in its state
// file beside the simulated synthesizer's memory.
#pragma once

namespace ports {

struct InterfaceState {
    bool thru_on = true;
    bool exclusive_to_host = false;
};

}  // namespace ports
