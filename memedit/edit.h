// What memedit does to a bank: settings ("patch:A-11 reverb type=Plate")
// applied to the records they name, each change with its old and new value
// as shown, and the bank written back in its own kind as memconv writes it.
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
    // "patch A-11 reverb type: Hall 1 -> Plate".
    std::string text() const;
};

// Applies one setting to every record it names that the bank holds whole:
// its image and the writes that carry its bytes. Nullopt, with `error` set
// ("no parameter ... (nearest: ...)", a value out of range with the range),
// for a setting that cannot be applied; the bank is then unchanged.
std::optional<std::vector<Change>> apply_setting(d10::Bank& bank, const std::string& setting,
                                                 std::string& error);

// Why the bank cannot be edited and written back whole, or empty: another
// model's data, damaged messages, messages without D-10 data, which a
// rewrite would drop.
std::string rewrite_refusal(const d10::Bank& bank);

// The bank in its own kind, as memconv writes that kind; the text form as
// text or JSON by the name of its file.
banks::Conversion rewrite(const d10::Bank& bank, const std::string& path);

}  // namespace memedit
