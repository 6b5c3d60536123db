/*
 * Carries out the moves named on the command line and writes a bank in the kind a file name asks
 * for. apply_move_operand parses the operand, checks that the file to be written can hold such
 * records, loads a second bank if the move takes from one, and leaves the move itself to
 * d10::apply_move. convert_to then goes by the name of the output file alone, whatever kind the
 * bank was loaded as.
 */
#include "memedit/moves.h"

#include "banks/bank_json.h"
#include "host/catalog.h"

namespace memedit {

namespace {

// A new set's name when the bank had none: the file's, as memconv names one.
std::string set_name_of(const std::string& path) {
    // For "sets/LIVE.syx" the base is "LIVE.syx" and the result "LIVE". Only the last dot counts,
    // and one at the very start is kept, so ".syx" does not become an empty name.
    const std::size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return base;
}

// The kind the bank is written as.
std::optional<banks::OutputKind> written_kind(const d10::Bank& bank, const std::string& path) {
    // Both returns ask the name; they differ when it says no kind. A bank whose own kind matches
    // its name then counts as syx, while any other gives no answer, and the caller skips its
    // check.
    if (bank.kind == d10::BankKind::text || bank.kind != d10::bank_kind_of_name(path))
        return banks::output_kind_of_name(path);
    return banks::output_kind_of_name(path).value_or(banks::OutputKind::syx);
}

// A set holds tones and the records of its kind only: a move of any other
// would be dropped on writing.
bool set_holds(banks::OutputKind kind, const d10::Area& area) {
    // Kinds other than the two sets take every area. Areas are compared by start address: a patch
    // set accepts tones and patches and turns timbres away.
    if (kind != banks::OutputKind::timbre_set && kind != banks::OutputKind::patch_set) return true;
    if (area.start == d10::TONE_MEMORY.start) return true;
    return area.start == (kind == banks::OutputKind::timbre_set ? d10::TIMBRE_MEMORY.start
                                                                : d10::PATCH_MEMORY.start);
}

}  // namespace

std::optional<d10::MoveOutcome> apply_move_operand(d10::Bank& bank, const std::string& operand,
                                                   const std::string& path, std::string& error) {
    const std::optional<d10::Move> move = d10::parse_move(operand, error);
    if (!move) return std::nullopt;
    // Tested before a take's file is read, so a move that cannot be kept fails without loading it.
    // With no known kind the test is passed over; for --output, convert_to then refuses the name.
    if (const auto kind = written_kind(bank, path); kind && !set_holds(*kind, *move->area)) {
        error = host::formatted(host::tool_text("\"%s\": %s holds no %s (a set file holds tones "
                                                "and timbres or patches)"),
                                operand.c_str(), path.c_str(), move->area->name);
        return std::nullopt;
    }
    std::optional<d10::Bank> source;
    if (move->verb == d10::MoveVerb::take) {
        source = banks::load_any_bank(move->source_file, error);
        if (!source) {
            error = move->source_file + ": " + error;
            return std::nullopt;
        }
    }
    // Only a take has a source bank; the other verbs pass a null pointer, as their records come
    // from the bank itself.
    std::optional<d10::MoveOutcome> outcome =
        d10::apply_move(bank, *move, source ? &*source : nullptr, move->source_file, error);
    if (!outcome) error = host::formatted("\"%s\": %s", operand.c_str(), error.c_str());
    return outcome;
}

std::optional<banks::Conversion> convert_to(const d10::Bank& bank, const std::string& path,
                                            std::string& error) {
    const std::optional<banks::OutputKind> kind = banks::output_kind_of_name(path);
    if (!kind) {
        error = host::formatted(host::tool_text("%s: the name says no kind of bank file (.INT, "
                                                ".syx, .mid, .tmb, .ptc, .d10, .json)"),
                                path.c_str());
        return std::nullopt;
    }
    const d10::Bank edited =
        d10::bank_of_writes(d10::BankKind::text, bank.writes, bank.device, bank.set);
    banks::Request request;
    request.output = *kind;
    // Handed on as the default, taken from the output's name: "out/LIVE.tmb" gives "LIVE".
    request.default_set_name = set_name_of(path);
    return banks::convert(edited, request);
}

}  // namespace memedit
