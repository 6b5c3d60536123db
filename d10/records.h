// Views of the records and the numbering a user sees on the panel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "d10/memory_map.h"

namespace d10 {

// Timbres and patches: record n is bank n / 64 (A, B), group (n % 64) / 8 + 1
// and number n % 8 + 1, "A-11" to "B-88"; tones "i01" to "i64"; rhythm keys
// by their note number, "24" to "108" (read also by its name, C1 to C8);
// timbre parts "1" to "8" and "R". Empty for a record the kind does not
// have (or a kind without numbering).
std::string panel_number(RecordKind kind, int record);
// The record a panel number names: the forms above, letters in any case, the
// dash of a timbre or patch number optional, a tone's leading zero too.
std::optional<int> parse_panel_number(RecordKind kind, std::string_view text);

// A timbre or patch names its tone by group and number.
struct ToneRef {
    int group;   // 0 a, 1 b (the presets), 2 i (internal), 3 r (rhythm)
    int number;  // 0..63
};
// "a01", "i05"; a group above 3 shows as '?', a number above 63 as it is.
// The rhythm group has 63 tones: its 64th number is the code that a rhythm
// key holds as 127, OFF, and shows so (the D-10's editors list r01-r63
// and Off for the code, wherever it stands).
std::string tone_ref_text(ToneRef tone);
// A rhythm key's tone code: 0-63 i01-i64, 64-126 r01-r63, 127 OFF.
std::string rhythm_tone_text(int code);
inline constexpr int RHYTHM_TONE_GROUP = 3;
inline constexpr int RHYTHM_TONE_COUNT = 63;
inline constexpr int RHYTHM_TONE_OFF = 127;

constexpr std::size_t PATCH_NAME_OFFSET = 21;
constexpr std::size_t PATCH_NAME_LENGTH = 16;
constexpr std::size_t TONE_NAME_LENGTH = 10;

ToneRef timbre_tone(const std::uint8_t* timbre);
ToneRef patch_lower_tone(const std::uint8_t* patch);
ToneRef patch_upper_tone(const std::uint8_t* patch);
// The names as they show: printable_text of their bytes, full length.
std::string patch_name(const std::uint8_t* patch);  // bytes 21-36
std::string tone_name(const std::uint8_t* tone);    // bytes 0-9

// The bytes as text, each outside 20H-7EH shown as '?'.
std::string printable_text(const std::uint8_t* bytes, std::size_t count);

// A record named with its area, as the programs name it: "patch memory
// A-12", "rhythm set-up key 36", "timbre temporary part 3", "system area".
// The tools' shorter "patch A-12" is record_label (d10/record_view.h).
std::string area_record_label(const Area& area, std::uint32_t record);
// What a user knows a record by: a patch's or tone's name in quotes, the
// tone a timbre plays; empty for the other kinds. `bytes` is the record.
std::string record_name(const Area& area, const std::uint8_t* bytes);

}  // namespace d10
