// A bank file changed where its data stands, for an edit that must keep
// everything else the user's file holds: the other events of a MIDI file
// and their timing, its tracks and division, the device IDs of the
// messages, messages of other makers, bytes between or behind messages,
// text behind a dump's EOD, several dumps joined in one file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "d10/bank.h"

namespace d10 {

// The bytes of `file`, which `bank` was read from, with the data of its
// writes changed to `edited`'s (the bank's writes in their order, each of
// the same size, some of their bytes changed): each changed byte at its
// place, each message that holds one closed with its checksum anew, every
// other byte as it was. Nullopt, with `error` naming the offset, when a
// changed byte's place is not found: a message of a MIDI file split over
// several events, or a bank of the text form, which is written anew.
std::optional<Bytes> patched_file(const Bytes& file, const Bank& bank,
                                  const std::vector<DataWrite>& edited, std::string& error);

}  // namespace d10
