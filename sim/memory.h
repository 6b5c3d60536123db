// The simulated D-10's memory: a table of the areas that answer, and the
// bytes behind them. On the wire an address is three 7-bit values; inside
// the simulator it is linear (high * 16384 + middle * 128 + low), and the
// conversion both ways lives here alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr std::uint32_t linear_address(std::uint8_t high, std::uint8_t middle, std::uint8_t low) {
    return std::uint32_t{high} * 16384 + std::uint32_t{middle} * 128 + low;
}

struct SevenBitAddress {
    std::uint8_t high;
    std::uint8_t middle;
    std::uint8_t low;
};

constexpr SevenBitAddress seven_bit_address(std::uint32_t linear) {
    return {static_cast<std::uint8_t>(linear / 16384 % 128),
            static_cast<std::uint8_t>(linear / 128 % 128), static_cast<std::uint8_t>(linear % 128)};
}

struct MemoryArea {
    const char* name;
    std::uint32_t start;  // linear
    std::uint32_t size;
    constexpr std::uint32_t end() const { return start + size; }
};

constexpr std::uint32_t TIMBRE_RECORD_BYTES = 8;
constexpr std::uint32_t PATCH_RECORD_BYTES = 38;
constexpr std::uint32_t TONE_RECORD_BYTES = 246;
constexpr std::uint32_t TONE_STRIDE = 256;  // each tone is followed by 10 padding bytes
constexpr std::uint32_t RHYTHM_KEY_BYTES = 4;
constexpr std::uint32_t RHYTHM_KEYS = 85;  // notes 24 to 108
constexpr std::uint32_t TIMBRE_PART_BYTES = 16;

// Parts 1 to 8 and the rhythm part at 03 01 00.
inline constexpr MemoryArea TIMBRE_TEMPORARY{"timbre temporary", linear_address(0x03, 0x00, 0x00),
                                             9 * TIMBRE_PART_BYTES};
inline constexpr MemoryArea RHYTHM_SETUP_TEMPORARY{
    "rhythm set-up temporary", linear_address(0x03, 0x01, 0x10), RHYTHM_KEYS* RHYTHM_KEY_BYTES};
inline constexpr MemoryArea PATCH_TEMPORARY{"patch temporary", linear_address(0x03, 0x04, 0x00),
                                            PATCH_RECORD_BYTES};
inline constexpr MemoryArea TONE_TEMPORARY{"tone temporary", linear_address(0x04, 0x00, 0x00),
                                           8 * TONE_RECORD_BYTES};
inline constexpr MemoryArea TIMBRE_MEMORY{"timbre memory", linear_address(0x05, 0x00, 0x00),
                                          128 * TIMBRE_RECORD_BYTES};
inline constexpr MemoryArea PATCH_MEMORY{"patch memory", linear_address(0x07, 0x00, 0x00),
                                         128 * PATCH_RECORD_BYTES};
inline constexpr MemoryArea TONE_MEMORY{"tone memory", linear_address(0x08, 0x00, 0x00),
                                        64 * TONE_STRIDE};
inline constexpr MemoryArea RHYTHM_SETUP{"rhythm set-up", linear_address(0x09, 0x00, 0x00),
                                         RHYTHM_KEYS* RHYTHM_KEY_BYTES};
inline constexpr MemoryArea SYSTEM_AREA{"system area", linear_address(0x10, 0x00, 0x00), 50};

// In ascending address order. The D-20's rhythm pattern, rhythm track and
// sequencer areas are left out: the D-10 is not known to have them.
inline constexpr MemoryArea memory_areas[] = {
    TIMBRE_TEMPORARY, RHYTHM_SETUP_TEMPORARY, PATCH_TEMPORARY,
    TONE_TEMPORARY,   TIMBRE_MEMORY,          PATCH_MEMORY,
    TONE_MEMORY,      RHYTHM_SETUP,           SYSTEM_AREA,
};

// A handshake dump of "ALL" sends these runs in this order; tone memory and
// rhythm set-up lie back to back and go as one run.
struct DumpRun {
    std::uint32_t start;
    std::uint32_t size;
};
inline constexpr DumpRun handshake_dump_runs[] = {
    {SYSTEM_AREA.start, SYSTEM_AREA.size},
    {TIMBRE_MEMORY.start, TIMBRE_MEMORY.size},
    {PATCH_MEMORY.start, PATCH_MEMORY.size},
    {TONE_MEMORY.start, TONE_MEMORY.size + RHYTHM_SETUP.size},
};
static_assert(TONE_MEMORY.end() == RHYTHM_SETUP.start);

// The area that holds the address, or nullptr.
const MemoryArea* find_area(std::uint32_t linear);

class SynthMemory {
  public:
    // The factory image: generated content of our own, the same every time.
    SynthMemory();

    // Every one of the `count` addresses from `linear` on lies in an area.
    bool contains(std::uint32_t linear, std::uint32_t count) const;
    // 0 outside the areas.
    std::uint8_t read(std::uint32_t linear) const;
    // Ignored outside the areas. Memory holds 7-bit values only.
    void write(std::uint32_t linear, std::uint8_t value);

    bool operator==(const SynthMemory& other) const { return bytes_ == other.bytes_; }
    bool operator!=(const SynthMemory& other) const { return bytes_ != other.bytes_; }
    // The first linear address where the two differ, or -1.
    std::int32_t first_difference(const SynthMemory& other) const;

  private:
    // Indexed by linear address up to the end of the last area; the bytes
    // between areas stay 0.
    std::vector<std::uint8_t> bytes_;
};

// The MPU-401 model's settings, kept beside the memory in the state file.
struct InterfaceState {
    bool thru_on = true;
    bool exclusive_to_host = false;
};

// The state file keeps the simulator's memory and the interface's state from
// one program run to the next. `error` gets the reason of a failure: the
// system's text for a file that cannot be opened, read or written, or a
// description of what is wrong with its content.
bool save_sim_state(const std::string& path, const SynthMemory& memory,
                    const InterfaceState& interface, std::string& error);
bool load_sim_state(const std::string& path, SynthMemory& memory, InterfaceState& interface,
                    std::string& error);
