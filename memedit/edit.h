// What memedit does to a bank: settings ("patch:A-11 reverb type=Plate")
// applied to the records they name, each change with its old and new value
// as shown, and the file written back with only the changed bytes changed
// (the text form anew, as memconv writes it).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "banks/bank_convert.h"
#include "d10/bank.h"

namespace memedit {

struct Change {
    std::string record;     // "patch A-11"
    std::string parameter;  // "reverb type"
    std::string old_value, new_value;
    // The stored bytes differ from what they were.
    bool changed = true;
    // "patch A-11 reverb type: Hall 1 -> Plate", "... : Plate (unchanged)".
    std::string text() const;
};

// Applies one setting to every record it names that the bank holds whole:
// its image and the writes that carry its bytes (each copy, in a file that
// holds a record more than once). Nullopt, with `error` set ("no parameter
// ... (nearest: ...)", a value out of range with the range, an area named
// without its records), for a setting that cannot be applied; the bank is
// then unchanged.
std::optional<std::vector<Change>> apply_setting(d10::Bank& bank, const std::string& setting,
                                                 std::string& error);

// Why the bank's records cannot be edited, or empty: another model's data,
// which the D-10/D-20's tables would read wrongly.
std::string edit_refusal(const d10::Bank& bank);

// How many records (with a layout) `after` holds with other bytes than
// `before`, or that only one of them holds: a record changed twice, or by a
// setting and a move, counts once; one changed and set back not at all.
std::size_t records_changed(const d10::Bank& before, const d10::Bank& after);

// The file of `edited`, the bank `before` (read from `file`, named `path`)
// with settings and moves applied: `file` with only the changed data bytes
// and their messages' checksums changed; the text form anew, as text or
// JSON by the name of its file, as memconv writes it. An edit that brought
// records the file does not hold writes it anew in its kind when the file
// is just what that kind's writer makes of what it held (nothing else is
// lost), and is refused otherwise (ok false, `error` set): --output writes
// such a bank to a new file.
banks::Conversion edited_file(const d10::Bytes& file, const d10::Bank& before,
                              const d10::Bank& edited, const std::string& path);

}  // namespace memedit
