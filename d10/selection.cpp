#include "d10/selection.h"

#include <cctype>
#include <map>

#include "d10/memory_map.h"
#include "d10/records.h"
#include "d10/wording.h"

namespace d10 {

namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The area keys of the memory map, with the singular a user may type.
const Area* area_of_word(const std::string& word) {
    static const std::map<std::string, std::string> singular = {
        {"tone", "tones"}, {"patch", "patches"}, {"timbre", "timbres"}, {"rhythm-setup", "rhythm"}};
    const auto it = singular.find(word);
    return d10::find_area_by_key(it != singular.end() ? it->second.c_str() : word.c_str());
}

std::optional<int> record_of(const Area& area, const std::string& text) {
    if (area.record_count == 1) return std::nullopt;
    return d10::parse_panel_number(area.kind, text);
}

// "A-11..A-18", "i01-i08", "36-40", "A-11": the first and the last record.
std::optional<std::pair<int, int>> record_range(const Area& area, const std::string& text) {
    const std::size_t dots = text.find("..");
    if (dots != std::string::npos) {
        const auto first = record_of(area, text.substr(0, dots));
        const auto last = record_of(area, text.substr(dots + 2));
        if (first && last) return std::make_pair(*first, *last);
        return std::nullopt;
    }
    if (const auto one = record_of(area, text)) return std::make_pair(*one, *one);
    // A dash between two numbers; a timbre's or patch's number has one of
    // its own, so every dash is tried.
    for (std::size_t dash = text.find('-'); dash != std::string::npos;
         dash = text.find('-', dash + 1)) {
        const auto first = record_of(area, text.substr(0, dash));
        const auto last = record_of(area, text.substr(dash + 1));
        if (first && last) return std::make_pair(*first, *last);
    }
    return std::nullopt;
}

}  // namespace

std::optional<Selection> Selection::parse(const std::string& text, std::string& error) {
    Selection selection;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t comma = std::min(text.find(',', pos), text.size());
        const std::string part = text.substr(pos, comma - pos);
        pos = comma + 1;
        const std::size_t colon = part.find(':');
        const std::string word = lower(part.substr(0, colon));
        const Area* area = area_of_word(word);
        if (area == nullptr) {
            error = sentence(
                "no area \"%s\" (areas: system, timbres, patches, tones, rhythm, patch-temporary, "
                "...)",
                word.c_str());
            return std::nullopt;
        }
        if (colon == std::string::npos) {
            selection.ranges_.emplace_back(area->start, area->end());
            continue;
        }
        const auto range = record_range(*area, part.substr(colon + 1));
        if (!range || range->first > range->second) {
            // The area's own numbers, first and last, so that the user
            // sees what it takes (A-11 to B-88, i01 to i64).
            if (area->record_count > 1)
                error =
                    sentence("\"%s\" names no records of %s: its records are %s to %s",
                             part.c_str(), area->name, d10::panel_number(area->kind, 0).c_str(),
                             d10::panel_number(area->kind, static_cast<int>(area->record_count) - 1)
                                 .c_str());
            else
                error = sentence("\"%s\" names no records of %s", part.c_str(), area->name);
            return std::nullopt;
        }
        selection.ranges_.emplace_back(
            d10::record_address(*area, static_cast<std::uint32_t>(range->first)),
            d10::record_address(*area, static_cast<std::uint32_t>(range->second + 1)));
    }
    return selection;
}

bool Selection::contains(std::uint32_t linear) const {
    for (const auto& [start, end] : ranges_)
        if (linear >= start && linear < end) return true;
    return false;
}

}  // namespace d10
