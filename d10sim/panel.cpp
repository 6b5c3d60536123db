#include "d10sim/panel.h"

#include <algorithm>
#include <cstdio>

#include "d10/records.h"

namespace d10sim {

using namespace synth;

namespace {

constexpr std::uint32_t TONE_NAME_BYTES = d10::TONE_NAME_LENGTH;
constexpr std::uint32_t PATCH_NAME_OFFSET = d10::PATCH_NAME_OFFSET;
constexpr std::uint32_t PATCH_NAME_BYTES = d10::PATCH_NAME_LENGTH;
constexpr std::uint32_t TONES = d10::TONE_MEMORY.record_count;
constexpr std::uint32_t PATCHES = d10::PATCH_MEMORY.record_count;
constexpr std::uint32_t TONES_PER_LINE = 5;
constexpr std::uint32_t PATCHES_PER_LINE = 4;

std::string padded(std::string text, std::size_t width) {
    text.resize(std::max(text.size(), width), ' ');
    return text;
}

}  // namespace

std::string memory_name(const SynthMemory& memory, std::uint32_t linear, std::uint32_t length) {
    std::string name;
    for (std::uint32_t i = 0; i < length; ++i) {
        const std::uint8_t byte = memory.read(linear + i);
        name += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
    }
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

std::string memory_summary(const SynthMemory& memory, const std::string& tones_heading,
                           const std::string& patches_heading) {
    std::string text = tones_heading + "\n";
    for (std::uint32_t tone = 0; tone < TONES; ++tone) {
        text += d10::panel_number(d10::RecordKind::tone, static_cast<int>(tone)) + " ";
        const std::string name =
            memory_name(memory, d10::record_address(d10::TONE_MEMORY, tone), TONE_NAME_BYTES);
        const bool last = (tone + 1) % TONES_PER_LINE == 0 || tone + 1 == TONES;
        text += last ? name + "\n" : padded(name, TONE_NAME_BYTES + 2);
    }
    text += patches_heading + "\n";
    for (std::uint32_t patch = 0; patch < PATCHES; ++patch) {
        // The panel's numbers, as memlist and memcomp name patches.
        text += d10::panel_number(d10::RecordKind::patch, static_cast<int>(patch)) + " ";
        const std::string name =
            memory_name(memory, d10::record_address(d10::PATCH_MEMORY, patch) + PATCH_NAME_OFFSET,
                        PATCH_NAME_BYTES);
        const bool last = (patch + 1) % PATCHES_PER_LINE == 0 || patch + 1 == PATCHES;
        text += last ? name + "\n" : padded(name, PATCH_NAME_BYTES + 2);
    }
    return text;
}

}  // namespace d10sim
