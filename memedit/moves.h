// memedit's moves: "copy patch:A-11 to A-21", "take OTHER.syx patch:A-11
// to A-21", ... read from the command line and made by the data layer's
// librarian (d10/librarian.h), a take's bank read from its file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "banks/bank_convert.h"
#include "d10/bank.h"
#include "d10/librarian.h"

namespace memedit {

// The move an operand names, made on the bank that is written to `path`
// (FILE, or --output's). Nullopt, with `error` set (the operand or the file
// it takes from named), for one that cannot be made, and for records a set
// file written there cannot hold; the bank is then unchanged.
std::optional<d10::MoveOutcome> apply_move_operand(d10::Bank& bank, const std::string& operand,
                                                   const std::string& path, std::string& error);

// The bank written as the kind `path`'s name asks for (--output), as
// memconv writes it; nullopt, with `error` set, for a name of no kind.
std::optional<banks::Conversion> convert_to(const d10::Bank& bank, const std::string& path,
                                            std::string& error);

}  // namespace memedit
