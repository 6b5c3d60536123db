// What every byte of a record means: one table of parameters for each kind
// of record (tone with its four partials, patch, timbre, rhythm key, system
// area), with each parameter's name, stored range and the way the panel
// shows it. Every tool reads these tables; a byte no table names is kept
// and shown raw.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "d10/memory_map.h"

namespace d10 {

// How a stored value is shown.
enum class Shown {
    number,        // stored + shift, with a sign when `sign` (-50 ... +50)
    list,          // one of `choices`, by stored value
    note,          // a note name of MIDI note stored + shift (C4 = 60)
    bias_point,    // <A1 ... <C7 (0-63), >A1 ... >C7 (64-127)
    tone,          // two bytes, group then number: a01, b17, i64, r05
    rhythm_tone,   // 0-63 i01-i64, 64-126 r01-r63, 127 OFF
    partial_mute,  // four flags, a set bit sounds: "12-4"
    pcm_wave,      // 1-128 within the bank the partial's byte 4 chooses
    panpot,        // 0-14: R7 ... C ... L7
    master_tune,   // 440 x 2^((v - 64) / 1536) Hz
    name,          // `size` characters
    raw,           // a byte whose meaning is not known: kept as it is
};

// Which partials a byte of a partial matters for.
enum class PartialUse { both, synth, pcm };

struct Parameter {
    std::string name;          // "reverb type", "partial 2 TVF cutoff frequency"
    std::string name_ja;       // the same in Japanese, or English where that is used
    std::uint32_t offset = 0;  // from the record's start
    std::uint32_t size = 1;    // bytes: 1, 2 for a tone, a name's length
    int min = 0, max = 127;    // the stored range of each byte
    Shown shown = Shown::raw;
    int shift = 0;
    bool sign = false;
    std::vector<std::string> choices;  // a list's values
    int partial = 0;                   // 1-4 for a byte of a partial, else 0
    PartialUse use = PartialUse::both;
};

// The table of one kind of record: its parameters in the order of their
// bytes, one for every byte; a byte whose meaning is not known is a raw
// parameter named "byte N".
struct ParameterTable {
    const char* word;  // "tone", "patch", "timbre", "rhythm", "system"
    std::uint32_t bytes;
    std::vector<Parameter> parameters;
    // Each parameter's names, folded as find folds a name, to its index:
    // a look-up folds only the name looked up (a text form of a whole
    // bank looks up 30,000 names). Made by index_names once the
    // parameters are all there.
    std::unordered_map<std::string, std::size_t> folded_names;
    void index_names();
    // The parameter of this name (English or Japanese, any case, runs of
    // spaces as one), or nullptr.
    const Parameter* find(std::string_view name) const;
    // The names closest to a name that is not there, best first (at most
    // `count`).
    std::vector<std::string> nearest(std::string_view name, std::size_t count = 3) const;
};

// The table of a record of the area, or nullptr (the D-20's areas). The
// timbre temporary parts use the timbre's table for their first 8 bytes.
const ParameterTable* table_of(const Area& area);
const ParameterTable& tone_table();
const ParameterTable& patch_table();
const ParameterTable& timbre_table();
const ParameterTable& rhythm_key_table();
const ParameterTable& system_table();

// The note name of a MIDI note: "C4" for 60, "C#7", "A1".
std::string note_name(int note);
std::optional<int> parse_note_name(std::string_view text);

// The PCM waves of the two banks, 128 each: wave_name(bank, number 0-127).
const std::string& pcm_wave_name(int bank, int number);
// Preset tones a01-a64 (group 0), b01-b64 (1) and rhythm tones r01-r63 (3);
// empty for an internal tone, whose name is in the bank.
std::string rom_tone_name(int group, int number);

// A partial's kind, by the tone's structure bytes: PCM or synth.
bool partial_is_pcm(const std::uint8_t* tone, int partial);  // partial 1-4
bool partial_sounds(const std::uint8_t* tone, int partial);

// What a parameter's bytes hold, read from a record.
struct Value {
    std::string shown;        // as the panel shows it: "C4", "+3", "Hall 1", "12-4"
    std::string note;         // what goes with it: the tone's or the wave's name
    std::vector<int> stored;  // the bytes
    bool in_range = true;
};
Value read_value(const Parameter& parameter, const std::uint8_t* record);

// The bytes a shown value stands for: the forms read_value writes, letters
// in any case, a name in quotes or bare, and "raw N ..." (the stored bytes,
// each 0-127) for any parameter. Nullopt, with `allowed` saying what the
// parameter takes, for a value it cannot take. `record` gives the context:
// a PCM wave's name is looked up in the bank its partial's byte 4 chooses.
std::optional<std::vector<std::uint8_t>> parse_value(const Parameter& parameter,
                                                     std::string_view text,
                                                     const std::uint8_t* record,
                                                     std::string& allowed);
// Text in quotes, '"' and '\' escaped, a byte outside 20H-7EH as \xHH: a
// name as the tools show it.
std::string quoted_text(std::string_view bytes);
// The bytes of such text; nullopt when it is not in quotes or an escape is
// wrong.
std::optional<std::string> unquoted_text(std::string_view quoted);

// What a parameter can take, for messages: "0-100", "C1-C9", "one of
// Room 1, Room 2, ...".
std::string allowed_text(const Parameter& parameter);

}  // namespace d10
