// The conversions of a bank (any kind memlist reads) into a .syx, a
// Standard MIDI File, a handshake dump (.INT), a set file, the text form
// (.d10) or its JSON: what memconv writes, and memedit writes back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "d10/bank.h"
#include "d10/selection.h"

namespace banks {

enum class OutputKind { syx, smf, dump, timbre_set, patch_set, text, json };
// By the name's extension (any case: .d10 the text form, .json its JSON);
// nullopt for another one.
std::optional<OutputKind> output_kind_of_name(const std::string& path);

// How the records and tones that a set renumbers are noted: one line that
// counts them (saying that --verbose lists them, where the tool has it),
// or a line for each.
enum class MoveNotes { counted, counted_listable, listed };

struct Request {
    OutputKind output = OutputKind::syx;
    std::optional<std::uint8_t> device;  // --unit N gives N - 1
    std::uint32_t gap_ms = 50;
    std::optional<d10::Selection> only;
    const d10::Bank* base = nullptr;      // --base
    std::optional<std::string> set_name;  // the name's bytes, Shift-JIS
    std::string default_set_name;         // when neither --name nor the input has one
    bool force = false;
    MoveNotes move_notes = MoveNotes::counted;
};

struct Conversion {
    bool ok = false;
    d10::Bytes file;
    // A refusal: one line, with a byte offset of the input where there is one.
    std::optional<std::size_t> error_offset;
    std::string error;
    // The refusal is about the base (--base), not IN.
    bool base_at_fault = false;
    // What was left out or changed on the way, for standard error.
    std::vector<std::string> notes;
};

Conversion convert(const d10::Bank& bank, const Request& request);

// The models a bank of another model than the D-10/D-20 is for ("D-110"),
// whose records the D-10/D-20's tables must not read; empty for a bank the
// D-10/D-20's map reads (its own, one that fits several, one of no data).
std::string other_models_of(const d10::Bank& bank);

// From one container of messages into another (.syx, .mid), every whole
// message is kept as it is, byte for byte, whatever it holds: converting
// a container never cuts messages anew. They are built from memory only
// for a dump or set as the output, or for --only and --unit.
bool keeps_messages(const d10::Bank& bank, const Request& request);

}  // namespace banks
