// Addresses of the D-10's memory. On the wire an address is three 7-bit
// values; inside the library it is linear (high * 16384 + middle * 128 +
// low). A size in an RQ1 or WSD is written the same way.
#pragma once

#include <cstdint>

namespace d10 {

constexpr std::uint32_t linear_address(std::uint8_t high, std::uint8_t middle, std::uint8_t low) {
    return std::uint32_t{high} * 16384 + std::uint32_t{middle} * 128 + low;
}

// Every address three 7-bit values can write, 00 00 00 to 7F 7F 7F: data
// that runs on past the last would wrap to 00 00 00.
constexpr std::uint32_t ADDRESS_SPACE = 128u * 128u * 128u;

struct SevenBitAddress {
    std::uint8_t high;
    std::uint8_t middle;
    std::uint8_t low;
};

constexpr SevenBitAddress seven_bit_address(std::uint32_t linear) {
    return {static_cast<std::uint8_t>(linear / 16384 % 128),
            static_cast<std::uint8_t>(linear / 128 % 128), static_cast<std::uint8_t>(linear % 128)};
}

// The 7-bit address or size held in three bytes.
std::uint32_t three_byte_value(const std::uint8_t* bytes);

}  // namespace d10
