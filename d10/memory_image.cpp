#include "d10/memory_image.h"

namespace d10 {

MemoryImage::MemoryImage(ImageAreas areas)
    : areas_(areas), bytes_(MEMORY_END, 0), present_(MEMORY_END, false) {}

const Area* MemoryImage::area_of(std::uint32_t linear) const {
    const Area* area = find_area(linear);
    if (area != nullptr && area->d20_only && areas_ == ImageAreas::d10) return nullptr;
    return area;
}

bool MemoryImage::contains(std::uint32_t linear, std::uint32_t count) const {
    const std::uint64_t end = std::uint64_t{linear} + count;
    std::uint64_t at = linear;
    while (at < end) {
        const Area* area = area_of(static_cast<std::uint32_t>(at));
        if (area == nullptr) return false;
        at = area->end();
    }
    return true;
}

std::uint8_t MemoryImage::read(std::uint32_t linear) const {
    return area_of(linear) != nullptr ? bytes_[linear] : 0;
}

bool MemoryImage::write(std::uint32_t linear, std::uint8_t value) {
    if (area_of(linear) == nullptr) return false;
    bytes_[linear] = value & 0x7F;
    present_[linear] = true;
    return true;
}

bool MemoryImage::present(std::uint32_t linear) const {
    return linear < present_.size() && present_[linear];
}

void MemoryImage::clear_present() {
    present_.assign(present_.size(), false);
}

bool MemoryImage::apply_dt1(const Message& message) {
    if (message.command != DT1 && message.command != DAT) return false;
    bool all_inside = true;
    for (std::size_t i = 0; i < message.data.size(); ++i)
        all_inside =
            write(message.address + static_cast<std::uint32_t>(i), message.data[i]) && all_inside;
    return all_inside;
}

std::int32_t MemoryImage::first_difference(const MemoryImage& other) const {
    for (std::size_t i = 0; i < bytes_.size(); ++i)
        if (bytes_[i] != other.bytes_[i]) return static_cast<std::int32_t>(i);
    return -1;
}

}  // namespace d10
