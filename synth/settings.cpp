/*
 * Turns a settings text such as "auto_dump_ms=500,load_silent" into changes to a SynthSettings.
 * parse_synth_settings cuts the text into items, find_key looks each key up in setting_keys, and
 * the entry's function checks the value with one of the small parsers ahead of the table and
 * writes the matching member. Those parsers return false without touching the member when the text
 * does not fit. The writes go to a copy that replaces the caller's settings only after the last
 * item has passed, so a text takes effect whole or not at all.
 */
#include "synth/settings.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "synth/memory.h"

namespace synth {

namespace {

// One item's value: `given` is false for a bare key.
struct Value {
    std::string text;
    // "key=" has `given` true and an empty text, which is not the same as the bare key: flag takes
    // the bare key as on but refuses the empty text.
    bool given;
};

// One hour, 3,600,000 ms, which fits the 32-bit members.
constexpr std::uint64_t MAX_MS = 3600 * 1000;
constexpr std::uint64_t MAX_NUMBER = 65535;  // message numbers and counts

// Decimal, or hexadecimal with 0x.
bool unsigned_value(const Value& value, std::uint64_t min, std::uint64_t max, std::uint64_t& out) {
    const std::string& text = value.text;
    // strtoull itself would skip leading blanks and take a sign, turning -1 into a huge number, so
    // the first character has to be a digit.
    if (!value.given || text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return false;
    // The base is fixed here because strtoull's own detection would read 010 as octal 8; here it
    // is 10. A lone "0x" is too short to count as hexadecimal: it is read as decimal 0 and refused
    // for the x left over.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an older error has to
    // be wiped first.
    errno = 0;
    const unsigned long long number = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || *end != '\0' || (hex && text.size() == 2)) return false;
    // Both limits are inclusive, and `out` is written only once they hold.
    if (number < min || number > max) return false;
    out = number;
    return true;
}

// `max` must fit T, because the cast drops higher bits without notice: 256 stored in an 8-bit
// member would become 0.
template <typename T>
bool number(const Value& value, std::uint64_t min, std::uint64_t max, T& field) {
    std::uint64_t number;
    if (!unsigned_value(value, min, max, number)) return false;
    field = static_cast<T>(number);
    return true;
}

// Accepts 0. Times that must not be zero call number with a minimum of 1 instead.
bool milliseconds(const Value& value, std::uint32_t& field) {
    return number(value, 0, MAX_MS, field);
}
bool message_number(const Value& value, std::uint32_t& field) {
    return number(value, 0, MAX_NUMBER, field);
}
// The top bit must be clear, since a byte from 80H up inside a message would be taken for a status
// byte.
bool data_byte(const Value& value, std::uint8_t& field) {
    return number(value, 0, 0x7F, field);
}
// The local byte keeps a refused value from touching the optional. Any accepted value, 0 included,
// fills it, and no text empties it again.
bool device_id(const Value& value, std::optional<std::uint8_t>& field) {
    std::uint8_t id;
    if (!data_byte(value, id)) return false;
    field = id;
    return true;
}

// The words are matched exactly: "ON" is refused, and so is an empty value after the equals sign.
bool flag(const Value& value, bool& field) {
    if (!value.given || value.text == "1" || value.text == "on" || value.text == "yes" ||
        value.text == "true") {
        field = true;
        return true;
    }
    if (value.text == "0" || value.text == "off" || value.text == "no" || value.text == "false") {
        field = false;
        return true;
    }
    return false;
}

// Takes 0 to 1 with both ends: .5 and 0.25 pass, 1.5 does not. The test of the first character
// keeps out signs, blanks and words such as "nan" that strtod would read.
bool rate(const Value& value, double& field) {
    if (!value.given || value.text.empty() ||
        !(std::isdigit(static_cast<unsigned char>(value.text[0])) || value.text[0] == '.'))
        return false;
    char* end = nullptr;
    const double number = std::strtod(value.text.c_str(), &end);
    // A lone "." converts nothing and leaves `end` on the dot, so it is refused here. The negated
    // range would also refuse a NaN, which fails both comparisons.
    if (*end != '\0' || !(number >= 0 && number <= 1)) return false;
    field = number;
    return true;
}

// Six hexadecimal digits, the three 7-bit bytes as written in the memory map:
// 050008 is 05 00 08.
bool address(const Value& value, std::optional<std::uint32_t>& field) {
    // The length is fixed, so leading zeros must be written: 50008 is refused.
    if (!value.given || value.text.size() != 6) return false;
    std::uint8_t bytes[3];
    for (int i = 0; i < 3; ++i) {
        const std::string pair = value.text.substr(2 * i, 2);
        // strtoul would also take a blank or a sign in front, as in "+5". With both characters
        // known to be hexadecimal digits the conversion cannot fail and needs no end pointer.
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) ||
            !std::isxdigit(static_cast<unsigned char>(pair[1])))
            return false;
        const unsigned long byte = std::strtoul(pair.c_str(), nullptr, 16);
        // 058000 is refused here, as its middle byte 80 does not fit in seven bits.
        if (byte > 0x7F) return false;
        bytes[i] = static_cast<std::uint8_t>(byte);
    }
    // Kept in linear form because Synth compares it with addresses it counts up byte by byte.
    field = d10::linear_address(bytes[0], bytes[1], bytes[2]);
    return true;
}

// A bare key comes in as an empty text, matches no word and so ends up as needs_value in the
// caller.
bool traffic(const Value& value, AnswerTraffic& field) {
    if (value.text == "none")
        field = AnswerTraffic::none;
    else if (value.text == "note")
        field = AnswerTraffic::note;
    else if (value.text == "exclusive")
        field = AnswerTraffic::exclusive;
    else
        return false;
    return true;
}

// A plain function pointer is enough for `set`, because the table's lambdas capture nothing.
struct SettingKey {
    const char* key;
    bool (*set)(SynthSettings& settings, const Value& value);
};

using S = SynthSettings;
using V = Value;

// The limits here protect code in Synth. With answer_part_bytes at 0 the loop that cuts up an
// answer would never advance, and with active_sensing_ms at 0 sensing would always be due and
// could starve all other output. The reply byte numbers stop at 5 because a reply has six bytes.
const SettingKey setting_keys[] = {
    {"interface_power_on", [](S& s, const V& v) { return flag(v, s.interface_power_on); }},
    {"auto_dump_ms", [](S& s, const V& v) { return milliseconds(v, s.auto_dump_ms); }},
    {"unit_device_id", [](S& s, const V& v) { return number(v, 0x10, 0x1F, s.unit_device_id); }},
    {"active_sensing", [](S& s, const V& v) { return flag(v, s.active_sensing); }},
    {"active_sensing_ms",
     [](S& s, const V& v) { return number(v, 1, MAX_MS, s.active_sensing_ms); }},
    {"reply_delay_ms", [](S& s, const V& v) { return milliseconds(v, s.reply_delay_ms); }},
    {"answer_delay_ms", [](S& s, const V& v) { return milliseconds(v, s.answer_delay_ms); }},
    {"dt1_busy_ms", [](S& s, const V& v) { return milliseconds(v, s.dt1_busy_ms); }},
    {"dump_gap_ms", [](S& s, const V& v) { return milliseconds(v, s.dump_gap_ms); }},
    {"dump_reply_timeout_ms",
     [](S& s, const V& v) { return number(v, 1, MAX_MS, s.dump_reply_timeout_ms); }},
    {"dump_give_up_ms", [](S& s, const V& v) { return number(v, 1, MAX_MS, s.dump_give_up_ms); }},
    {"dump_err_limit", [](S& s, const V& v) { return number(v, 1, MAX_NUMBER, s.dump_err_limit); }},

    {"load_err_message", [](S& s, const V& v) { return message_number(v, s.load_err_message); }},
    {"load_err_times", [](S& s, const V& v) { return message_number(v, s.load_err_times); }},
    {"load_rjc_message", [](S& s, const V& v) { return message_number(v, s.load_rjc_message); }},
    {"load_reply_device_id", [](S& s, const V& v) { return device_id(v, s.load_reply_device_id); }},
    {"lose_reply_message",
     [](S& s, const V& v) { return message_number(v, s.lose_reply_message); }},
    {"lose_reply_byte", [](S& s, const V& v) { return number(v, 0, 5, s.lose_reply_byte); }},
    {"delay_reply_message",
     [](S& s, const V& v) { return message_number(v, s.delay_reply_message); }},
    {"delay_reply_byte", [](S& s, const V& v) { return number(v, 0, 5, s.delay_reply_byte); }},
    {"delay_reply_ms", [](S& s, const V& v) { return milliseconds(v, s.delay_reply_ms); }},
    {"load_silent", [](S& s, const V& v) { return flag(v, s.load_silent); }},

    {"answer_change", [](S& s, const V& v) { return message_number(v, s.answer_change); }},
    {"answer_bad_checksum",
     [](S& s, const V& v) { return message_number(v, s.answer_bad_checksum); }},
    {"answer_device_id", [](S& s, const V& v) { return device_id(v, s.answer_device_id); }},
    {"answer_wrong_address", [](S& s, const V& v) { return flag(v, s.answer_wrong_address); }},
    {"answer_command", [](S& s, const V& v) { return data_byte(v, s.answer_command); }},
    {"answer_traffic", [](S& s, const V& v) { return traffic(v, s.answer_traffic); }},
    {"answer_silent", [](S& s, const V& v) { return flag(v, s.answer_silent); }},
    {"answer_part_bytes", [](S& s, const V& v) { return number(v, 1, 256, s.answer_part_bytes); }},
    {"ignore_write_address", [](S& s, const V& v) { return address(v, s.ignore_write_address); }},
    {"silent_address", [](S& s, const V& v) { return address(v, s.silent_address); }},

    {"dump_bad_checksum", [](S& s, const V& v) { return message_number(v, s.dump_bad_checksum); }},
    {"dump_device_id", [](S& s, const V& v) { return device_id(v, s.dump_device_id); }},
    {"dump_extra_message",
     [](S& s, const V& v) { return message_number(v, s.dump_extra_message); }},
    {"dump_extra_command", [](S& s, const V& v) { return data_byte(v, s.dump_extra_command); }},
    {"dump_short_message",
     [](S& s, const V& v) { return message_number(v, s.dump_short_message); }},
    {"dump_stray_bytes", [](S& s, const V& v) { return flag(v, s.dump_stray_bytes); }},
    {"dump_lose_f7", [](S& s, const V& v) { return message_number(v, s.dump_lose_f7); }},
    {"dump_inner_f0", [](S& s, const V& v) { return message_number(v, s.dump_inner_f0); }},
    {"sensing_inside", [](S& s, const V& v) { return flag(v, s.sensing_inside); }},

    {"to_synth_loss", [](S& s, const V& v) { return rate(v, s.to_synth_noise.loss); }},
    {"to_synth_change", [](S& s, const V& v) { return rate(v, s.to_synth_noise.change); }},
    {"to_synth_duplicate", [](S& s, const V& v) { return rate(v, s.to_synth_noise.duplicate); }},
    {"to_synth_insert", [](S& s, const V& v) { return rate(v, s.to_synth_noise.insert); }},
    {"from_synth_loss", [](S& s, const V& v) { return rate(v, s.from_synth_noise.loss); }},
    {"from_synth_change", [](S& s, const V& v) { return rate(v, s.from_synth_noise.change); }},
    {"from_synth_duplicate",
     [](S& s, const V& v) { return rate(v, s.from_synth_noise.duplicate); }},
    {"from_synth_insert", [](S& s, const V& v) { return rate(v, s.from_synth_noise.insert); }},
    {"noise_seed",
     [](S& s, const V& v) {
         // One value serves both directions: 7 gives seeds 7 and 8. The maximum is one below the
         // largest 64-bit number so that seed + 1 cannot wrap to 0.
         std::uint64_t seed;
         if (!unsigned_value(v, 0, UINT64_MAX - 1, seed)) return false;
         s.to_synth_noise.seed = seed;
         s.from_synth_noise.seed = seed + 1;
         return true;
     }},
};

// Exact, case-sensitive match; null when there is none. An item such as "=5" has an empty key and
// ends here as unknown.
const SettingKey* find_key(const std::string& key) {
    for (const SettingKey& entry : setting_keys)
        if (key == entry.key) return &entry;
    return nullptr;
}

}  // namespace

// `problem` is written only on failure and describes the first bad item; the items after it are
// not looked at.
bool parse_synth_settings(const std::string& text, SynthSettings& settings,
                          SettingsProblem& problem) {
    // Starts from the caller's values, so members the text does not name keep them.
    SynthSettings parsed = settings;
    std::size_t start = 0;
    // start may equal the size after a trailing comma, or with an empty text; that yields one
    // empty item, which is skipped. Blanks are not trimmed, so in "a=1, b=2" the second key is "
    // b" and unknown.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(start, end - start);
        start = end + 1;
        if (item.empty()) continue;  // "a,,b" and a trailing comma are harmless

        // Only the first equals sign splits the item; a second one stays in the value. Without
        // one, substr takes the whole item as the key.
        const std::size_t equals = item.find('=');
        const std::string key = item.substr(0, equals);
        const Value value{equals == std::string::npos ? "" : item.substr(equals + 1),
                          equals != std::string::npos};
        const SettingKey* entry = find_key(key);
        if (entry == nullptr) {
            problem = {SettingsProblem::Kind::unknown_setting, key, ""};
            return false;
        }
        if (!entry->set(parsed, value)) {
            problem = {
                value.given ? SettingsProblem::Kind::bad_value : SettingsProblem::Kind::needs_value,
                key, value.text};
            return false;
        }
    }
    settings = parsed;
    return true;
}

// `error` keeps its old content on success.
bool parse_synth_settings(const std::string& text, SynthSettings& settings, std::string& error) {
    SettingsProblem problem;
    if (parse_synth_settings(text, settings, problem)) return true;
    const std::string key = "\"" + problem.key + "\"";
    switch (problem.kind) {
        case SettingsProblem::Kind::unknown_setting:
            error = "unknown setting " + key;
            break;
        case SettingsProblem::Kind::bad_value:
            error = "bad value \"" + problem.value + "\" for setting " + key;
            break;
        case SettingsProblem::Kind::needs_value:
            error = "setting " + key + " needs a value";
            break;
    }
    return false;
}

}  // namespace synth
