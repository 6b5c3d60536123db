#include "sim/memory.h"

#include "sim/factory.h"

namespace sim {

SynthMemory::SynthMemory() : MemoryImage(d10::ImageAreas::d10) {
    fill_factory_image(*this);
    clear_present();
}

}  // namespace sim
