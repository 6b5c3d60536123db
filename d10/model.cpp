#include "d10/model.h"

#include <algorithm>
#include <iterator>

#include "d10/bank.h"
#include "d10/memory_map.h"
#include "d10/model_map.h"
#include "d10/wording.h"

namespace d10 {

namespace {

constexpr std::uint32_t MT32_SYSTEM_BYTES = 23;
// The first bytes of the system area that tell the MT-32's from the others.
constexpr std::uint32_t SYSTEM_BYTES_LOOKED_AT = 128;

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
    bool system_written[SYSTEM_BYTES_LOOKED_AT] = {};
    bool rhythm_at_temporary = false, rhythm_at_memory = false;
    for (const DataSpan& span : spans) {
        if (span.size == 0) continue;
        fit.any_data = true;
        const std::uint64_t end = std::uint64_t{span.address} + span.size;
        // Area by area, not byte by byte: a whole dump is 22 KB.
        for (Model model : all_models) {
            std::uint64_t at = span.address;
            while (at < end && fit.fits[static_cast<int>(model)]) {
                const ModelArea* area = find_model_area(model, static_cast<std::uint32_t>(at));
                if (area == nullptr) {
                    fit.fits[static_cast<int>(model)] = false;
                    fit.reasons[static_cast<int>(model)] =
                        sentence("data at %s lies outside its map",
                                 seven_bit_text(static_cast<std::uint32_t>(at)).c_str());
                } else {
                    at = area->end();
                }
            }
        }
        if (span.address < SEQUENCER_HEADER.end() && end > RHYTHM_PATTERNS.start)
            fit.d20_areas = true;
        // The MT-32 keeps its rhythm set-up at 03 01 10 alone; the D-10 has
        // its own at 09 00 00 besides the temporary one there.
        const std::uint32_t rhythm_temporary = RHYTHM_SETUP_TEMPORARY.start;
        if (span.address < RHYTHM_SETUP_TEMPORARY.end() && end > rhythm_temporary)
            rhythm_at_temporary = true;
        if (span.address < RHYTHM_SETUP.end() && end > RHYTHM_SETUP.start) rhythm_at_memory = true;
        for (std::uint64_t at = std::max<std::uint64_t>(span.address, SYSTEM_AREA.start);
             at < std::min<std::uint64_t>(end, SYSTEM_AREA.start + SYSTEM_BYTES_LOOKED_AT); ++at)
            system_written[at - SYSTEM_AREA.start] = true;
    }
    const bool mt32_system =
        std::all_of(system_written, system_written + MT32_SYSTEM_BYTES,
                    [](bool written) { return written; }) &&
        std::none_of(system_written + MT32_SYSTEM_BYTES, std::end(system_written),
                     [](bool written) { return written; });
    if (mt32_system)
        for (Model model : {Model::d10, Model::d110}) {
            if (!fit.fits[static_cast<int>(model)]) continue;
            fit.fits[static_cast<int>(model)] = false;
            fit.reasons[static_cast<int>(model)] =
                translated("the system area is written in exactly the MT-32's 23 bytes");
        }
    for (Model model : all_models) {
        if (!fit.fits[static_cast<int>(model)]) continue;
        // Each reason a whole sentence, so that a language joins its clauses
        // as it wants.
        const bool mt32_rhythm = model == Model::mt32 && rhythm_at_temporary && !rhythm_at_memory;
        const char* reason = wording("every byte written lies in its map");
        if (model == Model::d10 && fit.d20_areas)
            reason = wording("every byte written lies in its map, the D-20's own areas among them");
        if (model == Model::mt32 && mt32_system)
            reason = mt32_rhythm ? wording(
                                       "every byte written lies in its map, with its system area "
                                       "of 23 bytes, with a rhythm set-up at 03 01 10 alone, "
                                       "where the MT-32 keeps it")
                                 : wording(
                                       "every byte written lies in its map, with its system area "
                                       "of 23 bytes");
        else if (mt32_rhythm)
            reason = wording(
                "every byte written lies in its map, with a rhythm set-up at 03 01 10 "
                "alone, where the MT-32 keeps it");
        fit.reasons[static_cast<int>(model)] = translated(reason);
    }
    if (!fit.any_data)
        for (Model model : all_models) {
            fit.fits[static_cast<int>(model)] = false;
            fit.reasons[static_cast<int>(model)] = translated("no data message");
        }
    return fit;
}

// English always: a listing's JSON carries it and a tool shows it in its
// own words. The words are marked for a sentence that shows them.
std::string model_text(const ModelFit& fit) {
    if (!fit.any_data) return wording("no data");
    switch (fit.count()) {
        case 0:
            return wording("no known model");
        case 1:
            for (Model model : all_models)
                if (fit.fits_model(model)) return model_name(model);
            break;
        default:
            break;
    }
    return wording("LA synthesizer, model unclear");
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
    return find_area(linear) == nullptr && find_model_area(Model::d10, linear) != nullptr;
}

std::string foreign_area_name(std::uint32_t linear) {
    if (in_d10_family_extra_area(linear)) return find_model_area(Model::d10, linear)->area.name;
    return other_models_area_name(Model::d10, linear);
}

}  // namespace d10
