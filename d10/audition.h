// Hearing a record before it is written: what goes into the synthesizer's
// temporary areas so that the panel plays a patch or a tone of a bank while
// its memory stays as it was. A patch goes into the patch temporary area
// (03 04 00), and each internal tone it plays that the bank holds into the
// tone temporary part that plays it: part 1 (04 00 00) the upper tone, part
// 2 (04 01 76) the lower one, as Roland's PG-10 manual names them (one
// source; not yet confirmed on a D-10). The patch goes first: choosing its
// tones may load the memory's own into the tone parts, which the bank's then
// replace. A tone goes into both parts, so that it sounds whichever part
// the patch on the panel plays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "d10/bank.h"
#include "d10/memory_map.h"

namespace d10 {

struct TemporaryWrite {
    std::uint32_t address;  // linear, in a temporary area
    Bytes data;
};

struct Audition {
    const Area* area;  // patch or tone memory
    int record;
    // In the order they are sent.
    std::vector<TemporaryWrite> writes;
    // What it plays of the bank, for the screen: `patch A-11 "Warm Strings
    // "`, then each tone sent with it, `tone i05 "Soft Bell "`.
    std::string label;
    std::vector<std::string> tones;
};

// The patch or tone memory record `record` of the bank, which holds it
// whole, as it is sent to be heard.
Audition audition_of(const Bank& bank, const Area& area, int record);

// The records of the bank to step through: the patches it holds whole
// (those within `within`, linear [start, end) ranges, when it is not
// empty), and the tones when no patch is among them.
std::vector<Audition> auditions(const Bank& bank,
                                const std::vector<std::pair<std::uint32_t, std::uint32_t>>& within);

}  // namespace d10
