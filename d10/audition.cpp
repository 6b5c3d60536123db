/*
 * Builds the writes that let a bank's record be heard from the temporary areas, without sending
 * anything itself. auditions picks the records the bank holds whole and calls audition_of for each
 * one. audition_of copies the record's bytes, aims them at a temporary address and, for a patch,
 * follows its two tone references back into the bank. No state is kept between calls.
 */
#include "d10/audition.h"

#include "d10/record_view.h"
#include "d10/records.h"

namespace d10 {

namespace {

constexpr std::uint8_t INTERNAL_GROUP = 2;
constexpr std::uint32_t UPPER_PART = 0, LOWER_PART = 1;

// Part 0 lies at the area's start and part 1 one tone record further on: 04 00 00 plus 246 bytes
// is 04 01 76.
std::uint32_t tone_part(std::uint32_t part) {
    return TONE_TEMPORARY.start + part * TONE_RECORD_BYTES;
}

bool holds_record(const Bank& bank, const Area& area, int record) {
    return bank.holds(record_address(area, static_cast<std::uint32_t>(record)), area.record_bytes);
}

std::string named(const Area& area, int record, const Bytes& bytes) {
    return record_label(area, record) + " " + record_name(area, bytes.data());
}

bool within_ranges(std::uint32_t linear,
                   const std::vector<std::pair<std::uint32_t, std::uint32_t>>& within) {
    if (within.empty()) return true;
    for (const auto& [start, end] : within)
        if (linear >= start && linear < end) return true;
    return false;
}

}  // namespace

Audition audition_of(const Bank& bank, const Area& area, int record) {
    Audition audition{&area, record, {}, "", {}};
    const Bytes bytes = record_bytes(bank, area, record);
    audition.label = named(area, record, bytes);
    if (area.start == TONE_MEMORY.start) {
        for (const std::uint32_t part : {UPPER_PART, LOWER_PART})
            audition.writes.push_back({tone_part(part), bytes});
        return audition;
    }
    audition.writes.push_back({PATCH_TEMPORARY.start, bytes});
    // Bytes 4-5 the upper tone, 2-3 the lower.
    for (const auto& [offset, part] : {std::pair<std::size_t, std::uint32_t>{4, UPPER_PART},
                                       std::pair<std::size_t, std::uint32_t>{2, LOWER_PART}}) {
        const int tone = bytes[offset + 1];
        // The number is compared with the tone count first, so that no address past tone memory is
        // asked about. A tone skipped here gets neither a write nor a name.
        if (bytes[offset] != INTERNAL_GROUP || tone >= static_cast<int>(TONE_MEMORY.record_count) ||
            !holds_record(bank, TONE_MEMORY, tone))
            continue;
        const Bytes tone_bytes = record_bytes(bank, TONE_MEMORY, tone);
        audition.writes.push_back({tone_part(part), tone_bytes});
        const std::string text = named(TONE_MEMORY, tone, tone_bytes);
        // When both parts play the same tone it is written twice, once for each part, but named
        // once.
        if (audition.tones.empty() || audition.tones.back() != text) audition.tones.push_back(text);
    }
    return audition;
}

std::vector<Audition> auditions(
    const Bank& bank, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& within) {
    std::vector<Audition> out;
    for (const Area* area : {&PATCH_MEMORY, &TONE_MEMORY}) {
        if (!out.empty()) break;
        for (int record = 0; record < static_cast<int>(area->record_count); ++record)
            if (holds_record(bank, *area, record) &&
                within_ranges(record_address(*area, static_cast<std::uint32_t>(record)), within))
                out.push_back(audition_of(bank, *area, record));
    }
    return out;
}

}  // namespace d10
