// The simulated D-10's memory: the library's image of the D-10's own areas
// (the D-20's rhythm pattern, rhythm track and sequencer areas are left
// out: the D-10 is not known to have them), holding the factory image from
// the start.
#pragma once

#include <cstdint>

#include "d10/memory_image.h"

namespace synth {

class SynthMemory : public d10::MemoryImage {
  public:
    // The factory image: generated content of our own, the same every time.
    SynthMemory();

    bool operator==(const SynthMemory& other) const { return equal(other); }
    bool operator!=(const SynthMemory& other) const { return !equal(other); }
};

}  // namespace synth
