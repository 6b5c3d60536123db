// What the simulated synthesizer's display shows on request: the names of
// the tones and patches it holds.
#pragma once

#include <cstdint>
#include <string>

#include "synth/memory.h"

namespace d10sim {

// A name from memory: `length` bytes from `linear`, trailing blanks cut,
// bytes that are no printable ASCII shown as '.'.
std::string memory_name(const synth::SynthMemory& memory, std::uint32_t linear,
                        std::uint32_t length);

// The tones i01 to i64 and the patches A-11 to B-88, several to a line,
// each group under its heading ("Tones:", "Patches:").
std::string memory_summary(const synth::SynthMemory& memory, const std::string& tones_heading,
                           const std::string& patches_heading);

}  // namespace d10sim
