// The generated factory image: plausible timbres, patches, tones, rhythm
// set-up and system settings of our own, from a fixed seed.
#pragma once

#include "synth/memory.h"

namespace synth {

void fill_factory_image(SynthMemory& memory);

}  // namespace synth
