// The generated factory image: plausible timbres, patches, tones, rhythm
// set-up and system settings of our own, from a fixed seed.
#pragma once

#include "sim/memory.h"

namespace sim {

void fill_factory_image(SynthMemory& memory);

}  // namespace sim
