// The library's addresses, memory map, record views and panel numbering.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "d10/memory_image.h"
#include "d10/records.h"

namespace {

using d10::RecordKind;

TEST(D10Address, ConvertsBothWaysAtTheSevenBitCarries) {
    struct Case {
        std::uint8_t high, middle, low;
        std::uint32_t linear;
    };
    for (const Case& c :
         {Case{0x00, 0x00, 0x7F, 127}, Case{0x00, 0x01, 0x00, 128}, Case{0x01, 0x00, 0x00, 16384},
          Case{0x09, 0x02, 0x53, 147795}, Case{0x7F, 0x7F, 0x7F, 2097151}}) {
        SCOPED_TRACE(c.linear);
        EXPECT_EQ(d10::linear_address(c.high, c.middle, c.low), c.linear);
        const d10::SevenBitAddress a = d10::seven_bit_address(c.linear);
        EXPECT_EQ(a.high, c.high);
        EXPECT_EQ(a.middle, c.middle);
        EXPECT_EQ(a.low, c.low);
        const std::uint8_t bytes[] = {c.high, c.middle, c.low};
        EXPECT_EQ(d10::three_byte_value(bytes), c.linear);
    }
}

// The map as the family's MIDI implementation documents it: the first and
// the last address of each area in 7-bit form.
TEST(D10MemoryMap, HoldsEveryDocumentedAreaWithItsFirstAndLastAddress) {
    struct Case {
        const char* key;
        d10::SevenBitAddress first, last;
        std::uint32_t record_bytes, record_count;
        RecordKind kind;
        bool d20_only;
    };
    const Case cases[] = {
        {"timbre-temporary",
         {0x03, 0x00, 0x00},
         {0x03, 0x01, 0x0F},
         16,
         9,
         RecordKind::timbre_part,
         false},
        {"rhythm-temporary",
         {0x03, 0x01, 0x10},
         {0x03, 0x03, 0x63},
         4,
         85,
         RecordKind::rhythm_key,
         false},
        {"patch-temporary",
         {0x03, 0x04, 0x00},
         {0x03, 0x04, 0x25},
         38,
         1,
         RecordKind::patch,
         false},
        {"tone-temporary", {0x04, 0x00, 0x00}, {0x04, 0x0F, 0x2F}, 246, 8, RecordKind::tone, false},
        {"timbres", {0x05, 0x00, 0x00}, {0x05, 0x07, 0x7F}, 8, 128, RecordKind::timbre, false},
        {"patches", {0x07, 0x00, 0x00}, {0x07, 0x25, 0x7F}, 38, 128, RecordKind::patch, false},
        {"tones", {0x08, 0x00, 0x00}, {0x08, 0x7F, 0x7F}, 246, 64, RecordKind::tone, false},
        {"rhythm", {0x09, 0x00, 0x00}, {0x09, 0x02, 0x53}, 4, 85, RecordKind::rhythm_key, false},
        {"rhythm-patterns",
         {0x0A, 0x00, 0x00},
         {0x0A, 0x7F, 0x7F},
         16384,
         1,
         RecordKind::other,
         true},
        {"rhythm-track", {0x0B, 0x00, 0x00}, {0x0B, 0x12, 0x7F}, 2432, 1, RecordKind::other, true},
        {"sequencer", {0x0C, 0x00, 0x00}, {0x0C, 0x03, 0x75}, 502, 1, RecordKind::other, true},
        {"system", {0x10, 0x00, 0x00}, {0x10, 0x00, 0x31}, 50, 1, RecordKind::system, false},
    };
    ASSERT_EQ(std::size(d10::memory_areas), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.key);
        const d10::Area& area = d10::memory_areas[i];
        EXPECT_STREQ(area.key, c.key);
        EXPECT_EQ(d10::find_area_by_key(c.key), &area);
        const std::uint32_t first = d10::linear_address(c.first.high, c.first.middle, c.first.low);
        const std::uint32_t last = d10::linear_address(c.last.high, c.last.middle, c.last.low);
        EXPECT_EQ(area.start, first);
        EXPECT_EQ(area.end(), last + 1);
        EXPECT_EQ(area.record_bytes, c.record_bytes);
        EXPECT_EQ(area.record_count, c.record_count);
        EXPECT_EQ(area.kind, c.kind);
        EXPECT_EQ(area.d20_only, c.d20_only);
        EXPECT_EQ(d10::find_area(first), &area);
        EXPECT_EQ(d10::find_area(last), &area);
    }
    // Gaps: behind the rhythm set-up temporary, the patch memory and the
    // D-20's areas.
    for (std::uint32_t gap :
         {d10::linear_address(0x03, 0x03, 0x64), d10::linear_address(0x06, 0x00, 0x00),
          d10::linear_address(0x0D, 0x00, 0x00), d10::linear_address(0x10, 0x00, 0x32)})
        EXPECT_EQ(d10::find_area(gap), nullptr) << gap;
    EXPECT_EQ(d10::find_area_by_key("timbre"), nullptr);
}

TEST(D10MemoryMap, TheHandshakeDumpCoversSystemTimbresPatchesTonesAndRhythmOnly) {
    EXPECT_EQ(d10::handshake_dump_bytes(), 22662u);
    for (const d10::Area& area : d10::memory_areas) {
        SCOPED_TRACE(area.key);
        const bool dumped = area.key == std::string("system") ||
                            area.key == std::string("timbres") ||
                            area.key == std::string("patches") ||
                            area.key == std::string("tones") || area.key == std::string("rhythm");
        EXPECT_EQ(d10::in_handshake_dump(area.start), dumped);
        EXPECT_EQ(d10::in_handshake_dump(area.end() - 1), dumped);
    }
    EXPECT_EQ(d10::handshake_dump_runs[0].start, d10::SYSTEM_AREA.start);
}

TEST(D10PanelNumber, NamesRecordsAsThePanelShowsThem) {
    struct Case {
        RecordKind kind;
        int record;
        const char* text;
    };
    for (const Case& c :
         {Case{RecordKind::timbre, 0, "A-11"}, Case{RecordKind::timbre, 7, "A-18"},
          Case{RecordKind::timbre, 8, "A-21"}, Case{RecordKind::patch, 63, "A-88"},
          Case{RecordKind::patch, 64, "B-11"}, Case{RecordKind::patch, 127, "B-88"},
          Case{RecordKind::tone, 0, "i01"}, Case{RecordKind::tone, 63, "i64"},
          Case{RecordKind::rhythm_key, 0, "24"}, Case{RecordKind::rhythm_key, 84, "108"},
          Case{RecordKind::timbre_part, 0, "1"}, Case{RecordKind::timbre_part, 8, "R"},
          // Records the kind does not have.
          Case{RecordKind::timbre, 128, ""}, Case{RecordKind::tone, 64, ""},
          Case{RecordKind::rhythm_key, -1, ""}, Case{RecordKind::system, 0, ""}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(d10::panel_number(c.kind, c.record), c.text);
    }
}

TEST(D10PanelNumber, ParsesEveryNumberBackAndRefusesWhatThePanelNeverShows) {
    for (RecordKind kind : {RecordKind::timbre, RecordKind::patch, RecordKind::tone,
                            RecordKind::rhythm_key, RecordKind::timbre_part})
        for (int record = 0; record < 128; ++record) {
            const std::string text = d10::panel_number(kind, record);
            if (text.empty()) continue;
            EXPECT_EQ(d10::parse_panel_number(kind, text), record) << text;
        }
    struct Case {
        RecordKind kind;
        const char* text;
        int record;  // -1: refused
    };
    for (const Case& c :
         {Case{RecordKind::timbre, "b88", 127}, Case{RecordKind::patch, "A12", 1},
          Case{RecordKind::tone, "I5", 4}, Case{RecordKind::timbre_part, "r", 8},
          Case{RecordKind::timbre, "A-19", -1}, Case{RecordKind::timbre, "A-01", -1},
          Case{RecordKind::timbre, "C-11", -1}, Case{RecordKind::patch, "A-1", -1},
          Case{RecordKind::patch, "A--11", -1}, Case{RecordKind::timbre, "", -1},
          Case{RecordKind::tone, "i00", -1}, Case{RecordKind::tone, "i65", -1},
          Case{RecordKind::tone, "a01", -1}, Case{RecordKind::tone, "i", -1},
          Case{RecordKind::rhythm_key, "23", -1}, Case{RecordKind::rhythm_key, "109", -1},
          Case{RecordKind::rhythm_key, "3a", -1}, Case{RecordKind::timbre_part, "9", -1},
          Case{RecordKind::system, "1", -1}}) {
        SCOPED_TRACE(c.text);
        const std::optional<int> got = d10::parse_panel_number(c.kind, c.text);
        if (c.record < 0)
            EXPECT_FALSE(got.has_value());
        else
            EXPECT_EQ(got, c.record);
    }
}

TEST(D10Records, ViewsShowTonesAndNamesOfTheirBytes) {
    const std::uint8_t timbre[8] = {0x02, 0x04, 0x18, 0x32, 0x02, 0x00, 0x01, 0x00};
    EXPECT_EQ(d10::tone_ref_text(d10::timbre_tone(timbre)), "i05");

    std::uint8_t patch[38] = {0x01, 0x1E, 0x00, 0x3F, 0x03, 0x00};
    std::memcpy(patch + 21, "Brass\x01Section  \x7F", 16);
    EXPECT_EQ(d10::tone_ref_text(d10::patch_lower_tone(patch)), "a64");
    EXPECT_EQ(d10::tone_ref_text(d10::patch_upper_tone(patch)), "r01");
    EXPECT_EQ(d10::patch_name(patch), "Brass?Section  ?");

    std::uint8_t tone[246] = {};
    std::memcpy(tone, "Soft Pad  ", 10);
    tone[10] = 0x04;  // the structure byte right behind the name
    EXPECT_EQ(d10::tone_name(tone), "Soft Pad  ");

    EXPECT_EQ(d10::tone_ref_text({1, 0}), "b01");
    EXPECT_EQ(d10::tone_ref_text({4, 0}), "?01");
    const std::uint8_t edges[] = {0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xFF};
    EXPECT_EQ(d10::printable_text(edges, sizeof edges), "? ~???");
}

TEST(D10MemoryImage, HoldsSevenBitBytesInsideTheAreasOnly) {
    d10::MemoryImage image;
    const std::uint32_t timbre = d10::TIMBRE_MEMORY.start;
    EXPECT_FALSE(image.present(timbre));
    EXPECT_TRUE(image.write(timbre, 0xC5));
    EXPECT_EQ(image.read(timbre), 0x45);
    EXPECT_TRUE(image.present(timbre));
    EXPECT_FALSE(image.present(timbre + 1));

    const std::uint32_t gap = d10::linear_address(0x06, 0x00, 0x00);
    EXPECT_FALSE(image.write(gap, 1));
    EXPECT_EQ(image.read(gap), 0);
    EXPECT_FALSE(image.present(gap));
    EXPECT_FALSE(image.present(0xFFFFFF));

    // Tone memory and rhythm set-up lie back to back; timbre memory and
    // patch memory do not.
    EXPECT_TRUE(image.contains(d10::TONE_MEMORY.end() - 10, 20));
    EXPECT_FALSE(image.contains(d10::TIMBRE_MEMORY.end() - 10, 20));
    EXPECT_TRUE(image.contains(d10::SYSTEM_AREA.start, 50));
    EXPECT_FALSE(image.contains(d10::SYSTEM_AREA.start, 51));

    // An image of the D-10's own areas has no room for the D-20's.
    d10::MemoryImage d10_only(d10::ImageAreas::d10);
    EXPECT_TRUE(image.contains(d10::RHYTHM_TRACK.start, 1));
    EXPECT_FALSE(d10_only.contains(d10::RHYTHM_TRACK.start, 1));
    EXPECT_FALSE(d10_only.write(d10::RHYTHM_TRACK.start, 1));
    EXPECT_TRUE(d10_only.write(timbre, 0x45));

    EXPECT_FALSE(image.equal(d10::MemoryImage{}));
    EXPECT_EQ(image.first_difference(d10::MemoryImage{}), static_cast<std::int32_t>(timbre));
    EXPECT_TRUE(image.equal(d10_only));  // the same bytes, whatever the areas
    image.clear_present();
    EXPECT_FALSE(image.present(timbre));
    EXPECT_EQ(image.read(timbre), 0x45);
}

}  // namespace
