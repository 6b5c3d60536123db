// The one monotonic clock of the real-time code: the device link's waits,
// d10sim's real-time runner and the remote control that times programs.
#pragma once

#include <chrono>
#include <cstdint>

namespace host {

// Microseconds on the steady clock, from an arbitrary start.
inline std::uint64_t monotonic_us() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace host
