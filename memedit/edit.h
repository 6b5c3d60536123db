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

// The records the changes touch, each once: "patch A-11" changed twice
// counts once.
std::size_t records_changed(const std::vector<Change>& changes);

// The file of `edited`, the bank `before` (read from `file`, named `path`)
// with settings applied: `file` with only the changed data bytes and their
// messages' checksums changed; the text form anew, as text or JSON by the
// name of its file, as memconv writes it.
banks::Conversion edited_file(const d10::Bytes& file, const d10::Bank& before,
                              const d10::Bank& edited, const std::string& path);

}  // namespace memedit
