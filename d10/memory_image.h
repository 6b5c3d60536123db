// An image of the D-10's memory: a byte for every address of every area,
// and which of them a file or a transfer filled in.
#pragma once

#include <cstdint>
#include <vector>

#include "d10/memory_map.h"
#include "d10/message.h"

namespace d10 {

// Which areas an image holds: all of them, or the D-10's own (without the
// areas that only the D-20 is known to have).
enum class ImageAreas { all, d10 };

class MemoryImage {
  public:
    // All zero, nothing present.
    explicit MemoryImage(ImageAreas areas = ImageAreas::all);

    ImageAreas areas() const { return areas_; }
    // The area of the image that holds the address, or nullptr.
    const Area* area_of(std::uint32_t linear) const;
    // Every one of the `count` addresses from `linear` on lies in an area of
    // the image; a range may run on from one area into the next when they
    // lie back to back (tone memory and rhythm set-up do).
    bool contains(std::uint32_t linear, std::uint32_t count) const;
    // 0 outside the areas.
    std::uint8_t read(std::uint32_t linear) const;
    // Memory holds 7-bit values only. False, and nothing written, outside
    // the areas.
    bool write(std::uint32_t linear, std::uint8_t value);
    // Written since the image was made (or since clear_present).
    bool present(std::uint32_t linear) const;
    void clear_present();

    // The data of a DT1 or DAT written from its address on: false for
    // another command, or when some data lay outside the areas (the rest is
    // written).
    bool apply_dt1(const Message& message);

    // The same bytes at every address; what is present is not compared.
    bool equal(const MemoryImage& other) const { return bytes_ == other.bytes_; }
    // The first linear address where the bytes differ, or -1.
    std::int32_t first_difference(const MemoryImage& other) const;

  private:
    ImageAreas areas_;
    // Indexed by linear address up to the end of the last area; the bytes
    // between areas stay 0.
    std::vector<std::uint8_t> bytes_;
    std::vector<bool> present_;
};

}  // namespace d10
