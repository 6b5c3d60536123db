// The tables of parameters: every byte of a record has exactly one
// parameter, every stored value reads back from what it shows, and the
// values a user types are refused with what is allowed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d10/params.h"

namespace {

const d10::ParameterTable* const layouts[] = {
    &d10::tone_table(),       &d10::patch_table(),  &d10::timbre_table(),
    &d10::rhythm_key_table(), &d10::system_table(), d10::table_of(d10::TIMBRE_TEMPORARY)};

TEST(D10Params, EveryByteOfEachRecordHasOneParameterAndEveryNameIsOne) {
    for (const d10::ParameterTable* layout : layouts) {
        SCOPED_TRACE(layout->word);
        std::vector<int> owners(layout->bytes, 0);
        for (const d10::Parameter& parameter : layout->parameters) {
            for (std::uint32_t i = 0; i < parameter.size; ++i) ++owners.at(parameter.offset + i);
            EXPECT_EQ(layout->find(parameter.name), &parameter) << parameter.name;
            EXPECT_EQ(layout->find(parameter.name_ja), &parameter) << parameter.name_ja;
        }
        for (std::uint32_t i = 0; i < layout->bytes; ++i) EXPECT_EQ(owners[i], 1) << "byte " << i;
    }
    EXPECT_EQ(d10::table_of(d10::RHYTHM_PATTERNS), nullptr);
}

TEST(D10Params, EveryStoredValueReadsBackFromWhatItShows) {
    // Each value of each one-byte parameter, written into an otherwise
    // typical record (structure 6 for the tone: both partials PCM, bank 2).
    for (const d10::ParameterTable* layout : layouts) {
        for (const d10::Parameter& parameter : layout->parameters) {
            if (parameter.size != 1) continue;
            for (int v = 0; v <= 127; ++v) {
                std::vector<std::uint8_t> record(layout->bytes, 2);
                record[parameter.offset] = static_cast<std::uint8_t>(v);
                const d10::Value value = d10::read_value(parameter, record.data());
                EXPECT_EQ(value.in_range, v >= parameter.min && v <= parameter.max)
                    << parameter.name << " " << v;
                std::string allowed;
                const auto bytes = d10::parse_value(parameter, value.shown, record.data(), allowed);
                ASSERT_TRUE(bytes) << parameter.name << " " << v << " shown " << value.shown;
                EXPECT_EQ(*bytes, std::vector<std::uint8_t>{static_cast<std::uint8_t>(v)})
                    << parameter.name << " shown " << value.shown;
            }
        }
    }
}

TEST(D10Params, ValuesAreShownAsThePanelShowsThem) {
    struct Case {
        const d10::ParameterTable& layout;
        const char* parameter;
        std::vector<std::uint8_t> stored;
        const char* shown;
        const char* note;
    };
    const Case cases[] = {
        {d10::tone_table(), "partial 1 WG pitch coarse", {36}, "C4", ""},
        {d10::tone_table(), "partial 2 WG pitch fine", {0}, "-50", ""},
        {d10::tone_table(), "partial 2 WG pitch fine", {100}, "+50", ""},
        {d10::tone_table(), "partial 3 WG pitch keyfollow", {15}, "s1", ""},
        {d10::tone_table(), "partial 4 TVF bias point", {64}, ">A1", ""},
        {d10::tone_table(), "partial 4 TVA bias point 2", {63}, "<C7", ""},
        {d10::tone_table(), "partial 1 TVA bias level 1", {12}, "0", ""},
        {d10::tone_table(), "partial mute", {5}, "1-3-", ""},
        {d10::tone_table(), "structure 1-2", {2}, "3", "P + S"},
        {d10::tone_table(),
         "name",
         {'A', '"', 0x7F, ' ', ' ', ' ', ' ', ' ', ' ', '\\'},
         "\"A\\\"\\x7F      \\\\\"",
         ""},
        {d10::patch_table(), "key mode", {2}, "SPLIT", ""},
        {d10::patch_table(), "split point", {24}, "C4", ""},
        {d10::patch_table(), "lower tone", {3, 17}, "r18", "Bass Drum 4"},
        {d10::patch_table(), "upper tone", {1, 52}, "b53", "Timpani"},
        // The rhythm group's 64th number is the rhythm key's code 127: OFF,
        // as the rhythm set-up shows it.
        {d10::patch_table(), "upper tone", {3, 63}, "OFF", ""},
        {d10::timbre_table(), "tone", {3, 63}, "OFF", ""},
        {d10::timbre_table(), "tone", {3, 62}, "r63", "Native Drum 3"},
        {d10::patch_table(), "upper assign mode", {2}, "POLY 3", ""},
        {d10::patch_table(), "reverb type", {4}, "Plate", ""},
        {d10::patch_table(), "reverb type", {8}, "OFF", ""},
        {d10::patch_table(), "reverb type", {9}, "raw 9", ""},
        {d10::patch_table(), "reverb time", {0}, "1", ""},
        {d10::patch_table(), "lower key shift", {12}, "-12", ""},
        {d10::rhythm_key_table(), "tone", {64}, "r01", "Closed High Hat 1"},
        {d10::rhythm_key_table(), "tone", {127}, "OFF", ""},
        {d10::rhythm_key_table(), "panpot", {4}, "R3", ""},
        {d10::rhythm_key_table(), "panpot", {10}, "L3", ""},
        {d10::system_table(), "master tune", {64}, "440.0 Hz", ""},
        {d10::system_table(), "master tune", {74}, "442.0 Hz", ""},
        {d10::system_table(), "MIDI channel rhythm", {16}, "OFF", ""},
        {d10::system_table(), "byte 22", {100}, "100", ""},
    };
    for (const Case& c : cases) {
        const d10::Parameter* parameter = c.layout.find(c.parameter);
        ASSERT_NE(parameter, nullptr) << c.parameter;
        std::vector<std::uint8_t> record(c.layout.bytes, 0);
        for (std::size_t i = 0; i < c.stored.size(); ++i)
            record[parameter->offset + i] = c.stored[i];
        const d10::Value value = d10::read_value(*parameter, record.data());
        EXPECT_EQ(value.shown, c.shown) << c.parameter;
        EXPECT_EQ(value.note, c.note) << c.parameter;
    }
    // The PCM wave of a partial by the bank its byte 4 chooses.
    const d10::Parameter& wave = *d10::tone_table().find("partial 1 WG PCM wave");
    std::vector<std::uint8_t> tone(d10::TONE_RECORD_BYTES, 0);
    tone[wave.offset] = 32;
    EXPECT_EQ(d10::read_value(wave, tone.data()).note, "Acoustic Piano High");
    tone[wave.offset - 1] = 2;
    EXPECT_EQ(d10::read_value(wave, tone.data()).note, "Loop-3");
}

TEST(D10Params, WhatAUserTypesIsReadOrRefusedWithWhatIsAllowed) {
    struct Case {
        const d10::ParameterTable& layout;
        const char* parameter;
        const char* text;
        std::vector<std::uint8_t> stored;  // empty: refused
        const char* allowed;
    };
    const Case cases[] = {
        {d10::patch_table(), "reverb type", "plate", {4}, ""},
        {d10::patch_table(), "reverb type", "Hall 3", {}, "one of Room 1, Room 2, Hall 1"},
        {d10::patch_table(), "lower key shift", "+24", {48}, ""},
        {d10::patch_table(), "lower key shift", "25", {}, "-24 to +24"},
        {d10::patch_table(), "split point", "C#7", {61}, ""},
        {d10::patch_table(), "split point", "D7", {}, "C2 to C#7"},
        {d10::patch_table(), "lower tone", "I05", {2, 4}, ""},
        {d10::patch_table(),
         "name",
         "Soft Pad",
         {'S', 'o', 'f', 't', ' ', 'P', 'a', 'd', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '},
         ""},
        {d10::tone_table(), "name", "Much Too Long", {}, "at most 10 characters"},
        {d10::tone_table(),
         "name",
         "\"Pad\\x00\\x00\\x00\\x00\\x00\\x00\\x00\"",
         {'P', 'a', 'd', 0, 0, 0, 0, 0, 0, 0},
         ""},
        {d10::tone_table(), "name", "Caf\xC3\xA9", {}, "(ASCII)"},
        {d10::tone_table(), "partial mute", "12-4", {11}, ""},
        {d10::tone_table(), "partial mute", "1243", {}, "four places"},
        {d10::tone_table(), "partial 1 WG PCM wave", "Breath", {44}, ""},
        {d10::rhythm_key_table(), "tone", "r63", {126}, ""},
        {d10::rhythm_key_table(), "tone", "r64", {}, "i01-i64 or r01-r63, or OFF"},
        {d10::timbre_table(), "tone", "r64", {}, "i01-i64 or r01-r63, or OFF"},
        {d10::patch_table(), "lower tone", "r64", {}, "i01-i64 or r01-r63, or OFF"},
        {d10::timbre_table(), "tone", "off", {3, 63}, ""},
        {d10::timbre_table(), "tone", "r63", {3, 62}, ""},
        {d10::timbre_table(), "tone", "a64", {0, 63}, ""},
        {d10::rhythm_key_table(), "panpot", "l7", {14}, ""},
        {d10::system_table(), "master tune", "442.0", {74}, ""},
        {d10::patch_table(), "reverb type", "raw 12", {12}, ""},
        {d10::patch_table(), "reverb type", "raw 128", {}, "0 to 127"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.parameter) + " = " + c.text);
        const d10::Parameter* parameter = c.layout.find(c.parameter);
        ASSERT_NE(parameter, nullptr);
        std::vector<std::uint8_t> record(c.layout.bytes, 0);
        std::string allowed;
        const auto bytes = d10::parse_value(*parameter, c.text, record.data(), allowed);
        if (c.stored.empty()) {
            EXPECT_FALSE(bytes);
            EXPECT_NE(allowed.find(c.allowed), std::string::npos) << allowed;
        } else {
            ASSERT_TRUE(bytes) << allowed;
            EXPECT_EQ(*bytes, c.stored);
        }
    }
}

TEST(D10Params, AMistypedNameGetsTheNearestNames) {
    const std::vector<std::string> near = d10::patch_table().nearest("reverb tipe");
    ASSERT_FALSE(near.empty());
    EXPECT_EQ(near.front(), "reverb type");
    EXPECT_EQ(d10::tone_table().nearest("partial 2 TVF cutof").front(),
              "partial 2 TVF cutoff frequency");
    EXPECT_EQ(d10::patch_table().find("Reverb   Type"), d10::patch_table().find("reverb type"));
}

}  // namespace
