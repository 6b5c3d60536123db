#include "d10/model.h"

#include <algorithm>
#include <iterator>

#include "d10/memory_map.h"

namespace d10 {

namespace {

struct ModelArea {
    std::uint32_t start;
    std::uint32_t size;
};

// Where each model takes data. The temporary areas (03 xx xx, 04 xx xx) and
// the display (20 00 00) are taken whole for the D-110 and the MT-32, whose
// inner layout of them is not known here; so is the D-110's system area.
constexpr std::uint32_t WHOLE_HIGH = 16384;  // all of one high address byte
constexpr std::uint32_t DISPLAY = linear_address(0x20, 0x00, 0x00);
constexpr std::uint32_t DISPLAY_BYTES = 128;
// The D-5's factory file writes three 256-byte blocks here; no public map
// documents them.
constexpr std::uint32_t D5_BLOCKS = linear_address(0x0D, 0x00, 0x00);
constexpr std::uint32_t D5_BLOCK_BYTES = 3 * 256;
constexpr std::uint32_t D110_PATCHES = linear_address(0x06, 0x00, 0x00);
constexpr std::uint32_t D110_PATCH_BYTES = 64 * 256;  // 128 bytes at each 06 (2n) 00
constexpr std::uint32_t D110_SYSTEM_BYTES = 128;
constexpr std::uint32_t MT32_SYSTEM_BYTES = 23;

constexpr ModelArea D110_MAP[] = {
    {linear_address(0x03, 0, 0), WHOLE_HIGH},
    {linear_address(0x04, 0, 0), WHOLE_HIGH},
    {TIMBRE_MEMORY.start, TIMBRE_MEMORY.size()},
    {D110_PATCHES, D110_PATCH_BYTES},
    {TONE_MEMORY.start, TONE_MEMORY.size()},
    {SYSTEM_AREA.start, D110_SYSTEM_BYTES},
    {DISPLAY, DISPLAY_BYTES},
};
constexpr ModelArea MT32_MAP[] = {
    {linear_address(0x03, 0, 0), WHOLE_HIGH},    {linear_address(0x04, 0, 0), WHOLE_HIGH},
    {TIMBRE_MEMORY.start, TIMBRE_MEMORY.size()},  // the MT-32's "patch memory"
    {TONE_MEMORY.start, TONE_MEMORY.size()},      // its "timbre memory"
    {SYSTEM_AREA.start, MT32_SYSTEM_BYTES},      {DISPLAY, DISPLAY_BYTES},
};

template <std::size_t N>
bool in_map(const ModelArea (&map)[N], std::uint32_t linear) {
    for (const ModelArea& area : map)
        if (linear >= area.start && linear < area.start + area.size) return true;
    return false;
}

bool in_d10_map(std::uint32_t linear) {
    return find_area(linear) != nullptr || in_d10_family_extra_area(linear);
}

bool in_model_map(Model model, std::uint32_t linear) {
    switch (model) {
        case Model::d10:
            return in_d10_map(linear);
        case Model::d110:
            return in_map(D110_MAP, linear);
        case Model::mt32:
            return in_map(MT32_MAP, linear);
    }
    return false;
}

}  // namespace

const char* model_name(Model model) {
    switch (model) {
        case Model::d10:
            return "D-10/D-20";
        case Model::d110:
            return "D-110";
        case Model::mt32:
            return "MT-32";
    }
    return "?";
}

ModelFit fit_models(const std::vector<DataSpan>& spans) {
    ModelFit fit;
    for (Model model : all_models) fit.fits[static_cast<int>(model)] = true;
    // Which of the first bytes of the system area the bank writes.
    bool system_written[D110_SYSTEM_BYTES] = {};
    for (const DataSpan& span : spans) {
        if (span.size == 0) continue;
        fit.any_data = true;
        for (std::uint32_t i = 0; i < span.size; ++i) {
            const std::uint32_t at = span.address + i;
            for (Model model : all_models)
                if (!in_model_map(model, at)) fit.fits[static_cast<int>(model)] = false;
            if (at >= SYSTEM_AREA.start && at < SYSTEM_AREA.start + D110_SYSTEM_BYTES)
                system_written[at - SYSTEM_AREA.start] = true;
        }
    }
    const bool mt32_system =
        std::all_of(system_written, system_written + MT32_SYSTEM_BYTES,
                    [](bool written) { return written; }) &&
        std::none_of(system_written + MT32_SYSTEM_BYTES, std::end(system_written),
                     [](bool written) { return written; });
    if (mt32_system) {
        fit.fits[static_cast<int>(Model::d10)] = false;
        fit.fits[static_cast<int>(Model::d110)] = false;
    }
    if (!fit.any_data)
        for (bool& fits : fit.fits) fits = false;
    return fit;
}

std::string model_text(const ModelFit& fit) {
    if (!fit.any_data) return "no data";
    switch (fit.count()) {
        case 0:
            return "no known model";
        case 1:
            for (Model model : all_models)
                if (fit.fits_model(model)) return model_name(model);
            break;
        default:
            break;
    }
    return "LA synthesizer, model unclear";
}

std::string fitting_models_text(const ModelFit& fit) {
    std::string text;
    for (Model model : all_models) {
        if (!fit.fits_model(model)) continue;
        if (!text.empty()) text += ", ";
        text += model_name(model);
    }
    return text;
}

bool in_d10_family_extra_area(std::uint32_t linear) {
    return (linear >= D5_BLOCKS && linear < D5_BLOCKS + D5_BLOCK_BYTES) ||
           (linear >= DISPLAY && linear < DISPLAY + DISPLAY_BYTES);
}

const char* foreign_area_name(std::uint32_t linear) {
    if (linear >= D110_PATCHES && linear < D110_PATCHES + D110_PATCH_BYTES)
        return "D-110 patch memory";
    if (linear >= D5_BLOCKS && linear < D5_BLOCKS + D5_BLOCK_BYTES)
        return "undocumented area of the D-5's factory file";
    if (linear >= DISPLAY && linear < DISPLAY + DISPLAY_BYTES) return "display";
    if (linear >= SYSTEM_AREA.end() && linear < SYSTEM_AREA.start + D110_SYSTEM_BYTES)
        return "system area beyond the D-10's 50 bytes";
    if ((linear >= linear_address(0x03, 0, 0) && linear < linear_address(0x05, 0, 0)))
        return "temporary area outside the D-10's map";
    return nullptr;
}

}  // namespace d10
