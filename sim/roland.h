// Roland exclusive messages as the simulated D-10 builds and reads them.
// Kept apart from the programs' own message layer on purpose: the simulator
// is their peer, and a shared mistake would pass unnoticed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace roland {

constexpr std::uint8_t EXCLUSIVE = 0xF0;
constexpr std::uint8_t END_OF_EXCLUSIVE = 0xF7;
constexpr std::uint8_t ACTIVE_SENSING = 0xFE;
constexpr std::uint8_t MANUFACTURER = 0x41;
constexpr std::uint8_t MODEL = 0x16;

constexpr std::uint8_t RQ1 = 0x11;
constexpr std::uint8_t DT1 = 0x12;
constexpr std::uint8_t WSD = 0x40;
constexpr std::uint8_t DAT = 0x42;
constexpr std::uint8_t ACK = 0x43;
constexpr std::uint8_t EOD = 0x45;
constexpr std::uint8_t ERR = 0x4E;
constexpr std::uint8_t RJC = 0x4F;

// One DT1 or DAT carries at most this many data bytes; longer data is split.
constexpr std::size_t MAX_DATA_BYTES = 256;

using Message = std::vector<std::uint8_t>;

// The value that brings the sum of the bytes and itself to a multiple of 128.
std::uint8_t checksum(const std::uint8_t* bytes, std::size_t count);
// Address, body and checksum byte together sum to a multiple of 128.
bool checksum_ok(const std::uint8_t* bytes, std::size_t count);

// F0 41 dd 16 cmd F7.
Message short_message(std::uint8_t device, std::uint8_t command);
// F0 41 dd 16 cmd, address, data, checksum, F7 (DT1, DAT).
Message data_message(std::uint8_t device, std::uint8_t command, std::uint32_t linear,
                     const std::uint8_t* data, std::size_t count);
// F0 41 dd 16 cmd, address, three 7-bit size bytes, checksum, F7 (RQ1, WSD).
Message size_message(std::uint8_t device, std::uint8_t command, std::uint32_t linear,
                     std::uint32_t size);

// The 7-bit address or size held in three bytes.
std::uint32_t three_byte_value(const std::uint8_t* bytes);

}  // namespace roland
