// A bank's records by parameter as JSON: what memlist --record --json and
// memconv's .json write.
#pragma once

#include <optional>
#include <string>

#include "banks/json.h"
#include "d10/bank.h"
#include "d10/checked_bank.h"
#include "d10/record_view.h"

namespace banks {

// {"record": "patch A-11", "area", "number", "address", "name",
//  "parameters": [{"name", "value", "stored": [...], "note"?, "mark"?,
//  "in_range"}]}
Json record_json(const d10::RecordView& view);

// The whole bank as memconv's .json writes it, section for section as the
// text form (d10/bank_text.h): {"format", "device", "set", "sections": [
// {"record", "name"?, "parameters": {NAME: VALUE, ...}, "padding"?} or
// {"bytes": "0D 00 00", "data": "00 01 ..."}]}.
// The set's name goes as UTF-8, decoded from Shift-JIS.
Json bank_json(const d10::Bank& bank);

// That JSON read back: made into the text form, line for line, and read by
// its reader, so that it is held to the same rules. Nullopt, with `error`
// naming the section and the key ("sections[3] (patch A-11), "reverb
// type": ..."), for JSON it cannot take.
// A key twice in one object, and a syntax error, are refused at their line
// and column; so is a nesting deeper than MAX_JSON_DEPTH (a bank's is 4),
// which bounds the memory a hostile file can ask for. A UTF-8 byte order
// mark at the start is taken.
constexpr std::size_t MAX_JSON_DEPTH = 64;
std::optional<d10::Bank> read_bank_json(const std::string& json, std::string& error);

// Any bank file: a .json, or content that begins with '{' (behind a byte
// order mark and blanks) whatever the name, as above; every other kind by
// d10::read_bank; read as read_whole_file reads.
std::optional<d10::Bank> load_any_bank(const std::string& path, std::string& error);
// d10::load_checked_bank for every file load_any_bank reads: what memcomp
// compares and memload writes.
bool load_checked_any_bank(const std::string& path, d10::CheckedBank& source, std::string& error);

}  // namespace banks
