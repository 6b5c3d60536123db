// The text form of a bank (.d10): one parameter a line under a heading for
// each record, values as the panel shows them, every byte of the bank
// represented, so that a hand edit can be read back into records or is
// refused with its line and column.
//
//   # D-10 bank text ...
//   device = 10H
//   [patch A-11 "Hyper Ensemble"]
//   key mode = SPLIT
//   lower tone = i05  # Soft Pad
//   ...
//   [bytes 0D 00 00]
//   00 01 7F ...
//
// Records come in the order the bank's writes first touched them; bytes
// outside a whole record (a record held in part, the D-20's areas, data
// outside the map) are [bytes ADDRESS] sections of hexadecimal bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "d10/bank.h"

namespace d10 {

// The byte order mark some editors put at the start of a UTF-8 text: no
// text of the form, taken and passed over.
inline constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
// The first line of every text form; a file that begins with it (behind a
// byte order mark) is one.
inline constexpr std::string_view BANK_TEXT_FIRST_LINE = "# D-10 bank text";

std::string bank_text(const Bank& bank);

// What the text form writes, section by section: a whole record with a
// table, or a run of bytes outside every whole record.
struct BankSection {
    const Area* area;  // nullptr: a run of bytes
    int record;
    std::uint32_t start;  // linear
    Bytes raw;            // a run's bytes
};
std::vector<BankSection> bank_sections(const Bank& bank);
// A tone's padding bytes, each when present ("padding = 0 0 ... -").
std::vector<std::optional<std::uint8_t>> record_padding(const Bank& bank, const Area& area,
                                                        int record);

// What a text form holds: the writes in the order of its sections (each
// with the offset of its heading in the file), the device and the set.
struct BankText {
    std::vector<DataWrite> writes;
    std::optional<std::uint8_t> device;
    std::optional<SetFile> set;  // kind and name only
};
// Where a text form cannot be read, and why: what is wrong there and what
// is allowed, in the tools' language.
struct BankTextError {
    std::size_t line = 0;    // from 1
    std::size_t column = 0;  // from 1
    std::string what;
};
// Nullopt, with `error` set, for a text it cannot read whole.
std::optional<BankText> parse_bank_text(std::string_view text, BankTextError& error);
// "line L, column C: what, what is allowed".
std::string bank_text_error_text(const BankTextError& error);
// The same, the error as its text.
std::optional<BankText> parse_bank_text(std::string_view text, std::string& error);

}  // namespace d10
