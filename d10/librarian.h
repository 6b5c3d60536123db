// A librarian's moves on a bank: records copied, moved or swapped inside
// it, or taken from another bank. A patch, timbre or rhythm key taken from
// another bank brings the internal tones it plays, into tone slots no record
// of the bank plays (or the slots named), and plays them there; a tone that
// moves inside a bank takes every reference to it along. A tone slot that
// another record still plays is overwritten only when the move names it,
// and then a note says which records now play something else.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "d10/bank.h"
#include "d10/memory_map.h"

namespace d10 {

enum class MoveVerb {
    copy,  // the records written over the target's, the sources as they were
    move,  // the block goes to the target; the records between close up
    swap,  // two blocks of the same length trade places
    take,  // records of another bank written over the target's
};

struct Move {
    MoveVerb verb = MoveVerb::copy;
    std::string source_file;  // take: the bank the records come from
    const Area* area = nullptr;
    int first = 0, count = 0;  // the records moved, in the area
    int target = 0;            // where the first of them goes
    // take: the tone slots for the tones it brings, in their order; empty:
    // slots no record plays.
    std::vector<int> tone_slots;
};

// Whether the text begins with a move's verb (copy, move, swap, take): a
// setting never does.
bool names_move(const std::string& text);
// "copy patches:A-11..A-18 to B-11", "move patch:A-11 to A-15",
// "swap tone:i01 with i02", "take OTHER.syx patch:A-11 to A-21
// tones:i40..i41" ("to" and "with" may be left out; a take without a
// target keeps the numbers; a file name with spaces in double quotes).
// Nullopt, with `error` set, for a text it cannot read.
std::optional<Move> parse_move(const std::string& text, std::string& error);

struct MoveOutcome {
    // What each record written now holds and where it came from
    // (`patch A-21 <- patch A-11 "Warm Strings    "`), and each reference
    // to a tone rewritten (`patch A-21 upper tone: i05 -> i40`).
    std::vector<std::string> lines;
    // A tone slot that records still played overwritten, a tone the source
    // bank does not hold.
    std::vector<std::string> notes;
};

// The move applied to `bank`; `source` is the bank a take reads (named
// `source_name` on the lines), else unused. Nullopt, with `error` set and
// the bank as it was, for a move that cannot be made: records the bank (or
// the source) does not hold whole, a target beyond the area, blocks that
// overlap, too few tone slots.
std::optional<MoveOutcome> apply_move(Bank& bank, const Move& move, const Bank* source,
                                      const std::string& source_name, std::string& error);

// Writes a record's bytes into the bank: into its image and into the writes
// that hold them, and as a write of its own where the bank did not hold the
// record, so that a conversion of the bank writes it.
void put_record(Bank& bank, const Area& area, int record, const Bytes& bytes);

}  // namespace d10
