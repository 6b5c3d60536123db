#include "d10/records.h"

#include <cctype>
#include <cstdio>

#include "d10/params.h"

namespace d10 {

namespace {

constexpr int BANK_RECORDS = 64;
constexpr int GROUP_RECORDS = 8;
constexpr char TONE_GROUP_LETTERS[] = {'a', 'b', 'i', 'r'};
constexpr int TIMBRE_PARTS = 8;

// 1 to 3 decimal digits and nothing else.
std::optional<int> decimal(std::string_view text) {
    if (text.empty() || text.size() > 3) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

int lower(char c) {
    return std::tolower(static_cast<unsigned char>(c));
}

}  // namespace

std::string panel_number(RecordKind kind, int record) {
    char text[16];
    switch (kind) {
        case RecordKind::timbre:
        case RecordKind::patch:
            if (record < 0 || record >= 2 * BANK_RECORDS) return "";
            std::snprintf(text, sizeof text, "%c-%d%d", record < BANK_RECORDS ? 'A' : 'B',
                          record % BANK_RECORDS / GROUP_RECORDS + 1, record % GROUP_RECORDS + 1);
            return text;
        case RecordKind::tone:
            if (record < 0 || record >= static_cast<int>(TONE_MEMORY.record_count)) return "";
            std::snprintf(text, sizeof text, "i%02d", record + 1);
            return text;
        case RecordKind::rhythm_key:
            if (record < 0 || record >= static_cast<int>(RHYTHM_KEYS)) return "";
            return std::to_string(static_cast<int>(FIRST_RHYTHM_KEY) + record);
        case RecordKind::timbre_part:
            if (record < 0 || record > TIMBRE_PARTS) return "";
            return record == TIMBRE_PARTS ? "R" : std::to_string(record + 1);
        case RecordKind::system:
        case RecordKind::other:
            break;
    }
    return "";
}

std::optional<int> parse_panel_number(RecordKind kind, std::string_view text) {
    switch (kind) {
        case RecordKind::timbre:
        case RecordKind::patch: {
            std::string compact;
            for (std::size_t i = 0; i < text.size(); ++i)
                if (!(i == 1 && text[i] == '-')) compact += text[i];
            if (compact.size() != 3) return std::nullopt;
            const int bank = lower(compact[0]) - 'a';
            const int group = compact[1] - '1';
            const int number = compact[2] - '1';
            if (bank < 0 || bank > 1 || group < 0 || group > 7 || number < 0 || number > 7)
                return std::nullopt;
            return bank * BANK_RECORDS + group * GROUP_RECORDS + number;
        }
        case RecordKind::tone: {
            if (text.empty() || lower(text[0]) != 'i' || text.size() > 3) return std::nullopt;
            const std::optional<int> n = decimal(text.substr(1));
            if (!n || *n < 1 || *n > static_cast<int>(TONE_MEMORY.record_count))
                return std::nullopt;
            return *n - 1;
        }
        case RecordKind::rhythm_key: {
            std::optional<int> note = decimal(text);
            if (!note) note = parse_note_name(text);
            const int first = static_cast<int>(FIRST_RHYTHM_KEY);
            if (!note || *note < first || *note >= first + static_cast<int>(RHYTHM_KEYS))
                return std::nullopt;
            return *note - first;
        }
        case RecordKind::timbre_part: {
            if (text.size() == 1 && lower(text[0]) == 'r') return TIMBRE_PARTS;
            const std::optional<int> part = decimal(text);
            if (!part || text.size() != 1 || *part < 1 || *part > TIMBRE_PARTS) return std::nullopt;
            return *part - 1;
        }
        case RecordKind::system:
        case RecordKind::other:
            break;
    }
    return std::nullopt;
}

std::string tone_ref_text(ToneRef tone) {
    if (tone.group == RHYTHM_TONE_GROUP && tone.number == RHYTHM_TONE_COUNT) return "OFF";
    const char letter = tone.group >= 0 && tone.group < 4 ? TONE_GROUP_LETTERS[tone.group] : '?';
    char text[16];
    std::snprintf(text, sizeof text, "%c%02d", letter, tone.number + 1);
    return text;
}

std::string rhythm_tone_text(int code) {
    if (code == RHYTHM_TONE_OFF) return "OFF";
    return tone_ref_text({code < 64 ? 2 : RHYTHM_TONE_GROUP, code % 64});
}

ToneRef timbre_tone(const std::uint8_t* timbre) {
    return {timbre[0], timbre[1]};
}

ToneRef patch_lower_tone(const std::uint8_t* patch) {
    return {patch[2], patch[3]};
}

ToneRef patch_upper_tone(const std::uint8_t* patch) {
    return {patch[4], patch[5]};
}

std::string patch_name(const std::uint8_t* patch) {
    return printable_text(patch + PATCH_NAME_OFFSET, PATCH_NAME_LENGTH);
}

std::string tone_name(const std::uint8_t* tone) {
    return printable_text(tone, TONE_NAME_LENGTH);
}

std::string printable_text(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += bytes[i] >= 0x20 && bytes[i] <= 0x7E ? static_cast<char>(bytes[i]) : '?';
    return text;
}

// "patch memory A-12", "rhythm set-up key 36", "system area".
std::string area_record_label(const Area& area, std::uint32_t record) {
    std::string label = area.name;
    const std::string number = panel_number(area.kind, static_cast<int>(record));
    if (area.kind == RecordKind::rhythm_key && !number.empty())
        label += " key " + number;
    else if (area.kind == RecordKind::timbre_part && !number.empty())
        label += " part " + number;
    else if (!number.empty())
        label += " " + number;
    else if (area.record_count > 1)
        label += " record " + std::to_string(record + 1);
    return label;
}

// What a user knows a record by: a patch's or tone's name, the tone a
// timbre plays; empty for the other kinds.
std::string record_name(const Area& area, const std::uint8_t* bytes) {
    switch (area.kind) {
        case RecordKind::patch:
            return "\"" + patch_name(bytes) + "\"";
        case RecordKind::tone:
            return "\"" + tone_name(bytes) + "\"";
        case RecordKind::timbre:
            return "tone " + tone_ref_text(timbre_tone(bytes));
        default:
            return "";
    }
}

}  // namespace d10
