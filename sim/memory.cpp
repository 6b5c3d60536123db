#include "sim/memory.h"

#include <iterator>

#include "sim/factory.h"

namespace {

constexpr bool areas_ascending() {
    for (std::size_t i = 1; i < std::size(memory_areas); ++i)
        if (memory_areas[i].start < memory_areas[i - 1].end()) return false;
    return true;
}
static_assert(areas_ascending(), "memory areas must ascend without overlap");

constexpr std::uint32_t MEMORY_END = memory_areas[std::size(memory_areas) - 1].end();

}  // namespace

const MemoryArea* find_area(std::uint32_t linear) {
    for (const MemoryArea& area : memory_areas)
        if (linear >= area.start && linear < area.end()) return &area;
    return nullptr;
}

SynthMemory::SynthMemory() : bytes_(MEMORY_END, 0) {
    fill_factory_image(*this);
}

bool SynthMemory::contains(std::uint32_t linear, std::uint32_t count) const {
    // A range may run on from one area into the next when they lie back to
    // back (tone memory and rhythm set-up do).
    const std::uint64_t end = std::uint64_t{linear} + count;
    std::uint64_t at = linear;
    while (at < end) {
        const MemoryArea* area = find_area(static_cast<std::uint32_t>(at));
        if (area == nullptr) return false;
        at = area->end();
    }
    return true;
}

std::uint8_t SynthMemory::read(std::uint32_t linear) const {
    return find_area(linear) != nullptr ? bytes_[linear] : 0;
}

void SynthMemory::write(std::uint32_t linear, std::uint8_t value) {
    if (find_area(linear) != nullptr) bytes_[linear] = value & 0x7F;
}

std::int32_t SynthMemory::first_difference(const SynthMemory& other) const {
    for (std::size_t i = 0; i < bytes_.size(); ++i)
        if (bytes_[i] != other.bytes_[i]) return static_cast<std::int32_t>(i);
    return -1;
}
