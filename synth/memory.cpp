/*
 * Builds the image over the D-10's areas, fills it, then clears its presence marks.
 */
#include "synth/memory.h"

#include "synth/factory.h"

namespace synth {

SynthMemory::SynthMemory() : MemoryImage(d10::ImageAreas::d10) {
    fill_factory_image(*this);
    clear_present();
}

}  // namespace synth
