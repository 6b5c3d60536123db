// Each model's own memory map, as far as a listing and a size check go: the
// D-10/D-20's (the memory map with the D-5's blocks and the display), the
// D-110's and the MT-32's. The three answer to model ID 16H and lay some of
// the same records at the same addresses under other words ("timbre
// memory" on the D-10 is the MT-32's "patch memory"), so a bank is listed by
// the map of the model it is for, in that model's words and numbering.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "d10/memory_map.h"
#include "d10/model.h"

namespace d10 {

// What a record holds that a listing shows.
enum class RecordLayout {
    tone_ref,    // a tone group (a, b, i, r) and number first: the D-10's and
                 // D-110's timbre, the MT-32's patch (8 bytes)
    two_tones,   // the D-10's patch: lower and upper tone, a name of 16 at byte 21
    named,       // a name at the start: a tone (the MT-32's timbre), the D-110's patch
    rhythm_key,  // a rhythm key: its tone first
    block,       // no records shown: a system area, temporary parts, an undocumented block
};

// How the model numbers an area's records.
enum class Numbering {
    panel,    // the D-10's panel numbers of the area's record kind (A-11, i01, 36, 1-8/R)
    ordinal,  // 1 to N
    group,    // a letter, a dash, group 1-8, number 1-8: the D-110's patches I-11 to I-88
};

struct ModelArea {
    Area area;         // the model's own name for it, its records, their kind
    const char* word;  // a record's word in a listing: "timbre", "patch", "tone", "rhythm"
    RecordLayout layout;
    Numbering numbering;
    std::uint32_t name_offset;
    std::uint32_t name_length;  // 0: no name
    // Its layout is known, so a record only partly held is a problem; the
    // undocumented blocks and what is taken whole are not judged.
    bool judged;
    constexpr std::uint32_t start() const { return area.start; }
    constexpr std::uint32_t end() const { return area.end(); }
    constexpr bool lists_records() const { return layout != RecordLayout::block; }
};

struct ModelMap {
    Model model;
    const ModelArea* first;
    std::size_t count;
    const ModelArea* begin() const { return first; }
    const ModelArea* end() const { return first + count; }
};

// In ascending address order, without overlap.
const ModelMap& model_map(Model model);
// The area of the model's map that holds the address, or nullptr.
const ModelArea* find_model_area(Model model, std::uint32_t linear);
// The start of the model's first area behind the address, or `limit` when
// that comes first.
std::uint32_t next_model_area_start(Model model, std::uint32_t linear, std::uint32_t limit);
// The number of a record as the model shows it: "A-12", "i05", "36", "I-11", "17".
std::string model_record_number(const ModelArea& area, int record);
// "patch A-12", "timbre 17", "system area": a record or a one-record area.
std::string model_record_text(const ModelArea& area, int record);
// The map a bank is listed and checked by: the one model's that fits; the
// D-10's when several fit (their common areas are laid out alike) or none.
Model map_model(const ModelFit& fit);
// What another model calls an address outside this model's map ("D-110
// patch memory"), or an empty text.
std::string other_models_area_name(Model model, std::uint32_t linear);

// The bytes that writes put into one model's areas, and which are present;
// the bytes outside every area of the map apart, as runs by address.
class MapImage {
  public:
    explicit MapImage(Model model);
    Model model() const { return model_; }
    void write(std::uint32_t linear, const std::uint8_t* data, std::size_t count);
    bool present(std::uint32_t linear) const;
    std::uint8_t read(std::uint32_t linear) const;
    bool holds(std::uint32_t linear, std::uint32_t count) const;
    bool holds_any(std::uint32_t linear, std::uint32_t count) const;
    struct Run {
        std::uint32_t start;
        std::vector<std::uint8_t> bytes;
    };
    // Outside the map, joined and in address order (a later write to the
    // same address wins).
    std::vector<Run> outside() const;

  private:
    struct Slot {
        std::uint32_t start, size;
        std::size_t offset;  // into bytes_ and present_
    };
    const Slot* slot_of(std::uint32_t linear) const;
    Model model_;
    std::vector<Slot> slots_;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint8_t> present_;
    std::vector<Run> outside_writes_;
};

}  // namespace d10
