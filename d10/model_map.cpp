#include "d10/model_map.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "d10/bank.h"
#include "d10/records.h"
#include "d10/wording.h"

namespace d10 {

namespace {

constexpr std::uint32_t WHOLE_HIGH = 16384;  // all of one high address byte
constexpr std::uint32_t DISPLAY_BYTES = 128;
constexpr std::uint32_t D110_PATCH_BYTES = 128;

constexpr ModelArea block(Area area, bool judged = true) {
    return {area, area.key, RecordLayout::block, Numbering::panel, 0, 0, judged};
}
constexpr ModelArea records(Area area, const char* word, RecordLayout layout,
                            Numbering numbering = Numbering::panel) {
    const bool named = layout == RecordLayout::two_tones || layout == RecordLayout::named;
    const std::uint32_t name_offset = layout == RecordLayout::two_tones ? PATCH_NAME_OFFSET : 0;
    const std::uint32_t name_length = layout == RecordLayout::two_tones ? PATCH_NAME_LENGTH
                                      : named                           ? TONE_NAME_LENGTH
                                                                        : 0;
    return {area, word, layout, numbering, name_offset, name_length, true};
}
constexpr Area one(const char* name, const char* key, std::uint32_t start, std::uint32_t size,
                   RecordKind kind = RecordKind::other) {
    return {name, key, start, size, 1, size, kind, false};
}

constexpr Area DISPLAY = one("display", "display", linear_address(0x20, 0, 0), DISPLAY_BYTES);

// The D-10/D-20's memory map, with what the family writes besides it: the
// D-5's factory file has three 256-byte blocks at 0D 00 00 that no public
// map documents, and the display. Their sizes are not judged.
constexpr ModelArea D10_MAP[] = {
    block(TIMBRE_TEMPORARY),
    records(RHYTHM_SETUP_TEMPORARY, RHYTHM_SETUP_TEMPORARY.key, RecordLayout::rhythm_key),
    records(PATCH_TEMPORARY, PATCH_TEMPORARY.key, RecordLayout::two_tones),
    records(TONE_TEMPORARY, TONE_TEMPORARY.key, RecordLayout::named, Numbering::ordinal),
    records(TIMBRE_MEMORY, "timbre", RecordLayout::tone_ref),
    records(PATCH_MEMORY, "patch", RecordLayout::two_tones),
    records(TONE_MEMORY, "tone", RecordLayout::named),
    records(RHYTHM_SETUP, "rhythm", RecordLayout::rhythm_key),
    block(RHYTHM_PATTERNS),
    block(RHYTHM_TRACK),
    block(SEQUENCER_HEADER),
    block(one("undocumented area of the D-5's factory file", "d5-blocks",
              linear_address(0x0D, 0, 0), 3 * 256),
          false),
    block(SYSTEM_AREA),
    block(DISPLAY, false),
};

// The D-110: timbres as the D-10's (the reverb switch is an output assign),
// 64 patches of 128 bytes at 06 n 00 (n = 0-63, one middle address byte
// each, as its editors write and request them) with a name of 10 at byte 0,
// tones as the D-10's. Its temporary and system areas are taken whole:
// their layout is not known here, so their sizes are not judged.
constexpr ModelArea D110_MAP[] = {
    block(one("temporary area", "temporary", linear_address(0x03, 0, 0), WHOLE_HIGH), false),
    block(one("tone temporary", "tone-temporary", linear_address(0x04, 0, 0), WHOLE_HIGH), false),
    records(TIMBRE_MEMORY, "timbre", RecordLayout::tone_ref),
    records({"patch memory", "patches", linear_address(0x06, 0, 0), D110_PATCH_BYTES, 64,
             D110_PATCH_BYTES, RecordKind::other, false},
            "patch", RecordLayout::named, Numbering::group),
    records(TONE_MEMORY, "tone", RecordLayout::named),
    block(one("system area", "system", SYSTEM_AREA.start, 128, RecordKind::system), false),
    block(DISPLAY, false),
};

// The MT-32: its "patch memory" at 05 00 00 is laid out as the D-10's
// timbres (128 of 8 bytes), its "timbre memory" at 08 00 00 as the D-10's
// tones; the rhythm set-up lives in the temporary area at 03 01 10 (85 keys
// of 4 bytes); the system area is 23 bytes.
constexpr std::uint32_t MT32_RHYTHM = linear_address(0x03, 0x01, 0x10);
constexpr std::uint32_t MT32_RHYTHM_END = MT32_RHYTHM + RHYTHM_KEYS * RHYTHM_KEY_BYTES;
constexpr ModelArea MT32_MAP[] = {
    block(one("patch temporary", "patch-temporary", linear_address(0x03, 0, 0),
              MT32_RHYTHM - linear_address(0x03, 0, 0)),
          false),
    records({"rhythm set-up temporary", "rhythm-temporary", MT32_RHYTHM, RHYTHM_KEY_BYTES,
             RHYTHM_KEYS, RHYTHM_KEY_BYTES, RecordKind::rhythm_key, false},
            "rhythm", RecordLayout::rhythm_key),
    block(one("temporary area", "temporary", MT32_RHYTHM_END,
              linear_address(0x04, 0, 0) - MT32_RHYTHM_END),
          false),
    block(one("timbre temporary", "timbre-temporary", linear_address(0x04, 0, 0), WHOLE_HIGH),
          false),
    records({"patch memory", "patches", TIMBRE_MEMORY.start, TIMBRE_RECORD_BYTES, 128,
             TIMBRE_RECORD_BYTES, RecordKind::timbre, false},
            "patch", RecordLayout::tone_ref, Numbering::ordinal),
    records({"timbre memory", "timbres", TONE_MEMORY.start, TONE_RECORD_BYTES, 64, TONE_STRIDE,
             RecordKind::tone, false},
            "timbre", RecordLayout::named),
    block(one("system area", "system", SYSTEM_AREA.start, 23, RecordKind::system)),
    block(DISPLAY, false),
};

template <std::size_t N>
constexpr bool ascending(const ModelArea (&map)[N]) {
    for (std::size_t i = 1; i < N; ++i)
        if (map[i].start() < map[i - 1].end()) return false;
    return true;
}
static_assert(ascending(D10_MAP) && ascending(D110_MAP) && ascending(MT32_MAP),
              "a model's areas must ascend without overlap");

const ModelMap MAPS[] = {
    {Model::d10, D10_MAP, std::size(D10_MAP)},
    {Model::d110, D110_MAP, std::size(D110_MAP)},
    {Model::mt32, MT32_MAP, std::size(MT32_MAP)},
};

}  // namespace

const ModelMap& model_map(Model model) {
    return MAPS[static_cast<int>(model)];
}

std::uint32_t next_model_area_start(Model model, std::uint32_t linear, std::uint32_t limit) {
    for (const ModelArea& area : model_map(model))
        if (area.start() > linear) return std::min(limit, area.start());
    return limit;
}

const ModelArea* find_model_area(Model model, std::uint32_t linear) {
    for (const ModelArea& area : model_map(model))
        if (linear >= area.start() && linear < area.end()) return &area;
    return nullptr;
}

std::string model_record_number(const ModelArea& area, int record) {
    if (area.area.record_count == 1) return "1";
    switch (area.numbering) {
        case Numbering::panel:
            return panel_number(area.area.kind, record);
        case Numbering::ordinal:
            return std::to_string(record + 1);
        case Numbering::group: {
            char text[16];
            std::snprintf(text, sizeof text, "I-%d%d", record / 8 % 8 + 1, record % 8 + 1);
            return text;
        }
    }
    return "";
}

std::string model_record_text(const ModelArea& area, int record) {
    const std::uint32_t start = record_address(area.area, static_cast<std::uint32_t>(record));
    if (find_model_area(Model::d10, start) == &area) return address_text(start);
    // Shown inside a sentence, so in the sentence's language; the area's
    // name and the record's number stay as the model has them.
    if (area.area.record_count == 1)
        return sentence("%s at %s", area.area.name, seven_bit_text(start).c_str());
    const std::string number = model_record_number(area, record);
    if (area.layout == RecordLayout::rhythm_key) return sentence("rhythm key %s", number.c_str());
    const std::string word = area.word;
    if (word == "timbre") return sentence("timbre %s", number.c_str());
    if (word == "patch") return sentence("patch %s", number.c_str());
    if (word == "tone") return sentence("tone %s", number.c_str());
    return word + " " + number;
}

Model map_model(const ModelFit& fit) {
    if (fit.count() == 1)
        for (Model model : all_models)
            if (fit.fits_model(model)) return model;
    return Model::d10;
}

std::string other_models_area_name(Model model, std::uint32_t linear) {
    for (Model other : all_models) {
        if (other == model) continue;
        if (const ModelArea* area = find_model_area(other, linear))
            return std::string(model_name(other)) + " " + area->area.name;
    }
    return "";
}

MapImage::MapImage(Model model) : model_(model) {
    std::size_t offset = 0;
    for (const ModelArea& area : model_map(model)) {
        slots_.push_back({area.start(), area.area.size(), offset});
        offset += area.area.size();
    }
    bytes_.assign(offset, 0);
    present_.assign(offset, 0);
}

const MapImage::Slot* MapImage::slot_of(std::uint32_t linear) const {
    for (const Slot& slot : slots_)
        if (linear >= slot.start && linear < slot.start + slot.size) return &slot;
    return nullptr;
}

void MapImage::write(std::uint32_t linear, const std::uint8_t* data, std::size_t count) {
    std::size_t i = 0;
    while (i < count) {
        const std::uint32_t at = linear + static_cast<std::uint32_t>(i);
        const Slot* slot = slot_of(at);
        std::size_t end = i;
        if (slot != nullptr) {
            end = std::min<std::size_t>(count, i + (slot->start + slot->size - at));
            for (std::size_t k = i; k < end; ++k) {
                const std::size_t index = slot->offset + (linear + k - slot->start);
                bytes_[index] = data[k];
                present_[index] = 1;
            }
        } else {
            // Up to the next area's start, not byte by byte.
            std::uint64_t next = std::uint64_t{linear} + count;
            for (const Slot& other : slots_)
                if (other.start > at) next = std::min<std::uint64_t>(next, other.start);
            end = static_cast<std::size_t>(next - linear);
            outside_writes_.push_back({at, std::vector<std::uint8_t>(data + i, data + end)});
        }
        i = end;
    }
}

bool MapImage::present(std::uint32_t linear) const {
    const Slot* slot = slot_of(linear);
    return slot != nullptr && present_[slot->offset + (linear - slot->start)] != 0;
}

std::uint8_t MapImage::read(std::uint32_t linear) const {
    const Slot* slot = slot_of(linear);
    return slot != nullptr ? bytes_[slot->offset + (linear - slot->start)] : 0;
}

bool MapImage::holds(std::uint32_t linear, std::uint32_t count) const {
    for (std::uint32_t i = 0; i < count; ++i)
        if (!present(linear + i)) return false;
    return true;
}

bool MapImage::holds_any(std::uint32_t linear, std::uint32_t count) const {
    for (std::uint32_t i = 0; i < count; ++i)
        if (present(linear + i)) return true;
    return false;
}

std::vector<MapImage::Run> MapImage::outside() const {
    std::vector<Run> sorted = outside_writes_;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Run& a, const Run& b) { return a.start < b.start; });
    std::vector<Run> runs;
    for (Run& run : sorted) {
        if (!runs.empty() && run.start <= runs.back().start + runs.back().bytes.size()) {
            Run& last = runs.back();
            const std::size_t at = run.start - last.start;
            if (last.bytes.size() < at + run.bytes.size()) last.bytes.resize(at + run.bytes.size());
            std::copy(run.bytes.begin(), run.bytes.end(),
                      last.bytes.begin() + static_cast<std::ptrdiff_t>(at));
        } else {
            runs.push_back(std::move(run));
        }
    }
    return runs;
}

}  // namespace d10
