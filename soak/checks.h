// What the soak holds a program to when it reports success: the result is
// exact. Each check gives an empty text when it holds, else what is wrong,
// first difference first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "synth/memory.h"

namespace soak {

using Bytes = std::vector<std::uint8_t>;

// A dump file that memgrab says it saved whole: only whole messages, WSD
// first as the synthesizer sent it, DAT messages with right checksums, one
// EOD last; the DAT data, put at their addresses, give every byte of the
// dumped areas as the synthesizer held it and nothing else (a DAT that
// stands twice writes the same bytes again; memgrab does not write the
// repetition after a lost acknowledge, but a file may hold one); and the
// totals on the screen are the file's messages and size.
std::string check_backup(const Bytes& file, const synth::SynthMemory& source,
                         const std::string& screen);

// The synthesizer after a restore memput says it finished: what it held
// before, with every dumped area as the file holds it.
std::string check_restore(const synth::SynthMemory& after, const synth::SynthMemory& before,
                          const Bytes& dump_file);

// The synthesizer after a set-up memprep finished without a report: what
// it held before, with every record and tone of the set at its slot.
std::string check_setup(const synth::SynthMemory& after, const synth::SynthMemory& before,
                        const Bytes& set_file, bool patches);

// The totals memgrab shows at its end for a file of these messages and bytes.
std::string backup_totals(std::size_t messages, std::size_t bytes);

// Damage no rule of the programs can see. Roland's checksum is the low
// seven bits of a sum, so a lost, doubled or inserted 00 byte, or two
// changes that cancel, leave a message that is well formed for its kind
// (a WSD, DAT, DT1 or RQ1 with its checksum right, an EOD without a body)
// and still wrong. When a run that reported success ends with a wrong
// result, the soak asks whether such a message was taken; if not, the
// fault is the programs' own.
//
// A message taken (from the `arrived` bytes) that is well formed and is
// none of the messages `sent`.
bool blind_damage(const Bytes& sent, const Bytes& arrived);
// A dump file whose every message is well formed, one of them not as the
// synthesizer sent it.
bool blind_damage_in_dump(const Bytes& file, const synth::SynthMemory& source);

// Damage that memcomp must report: a byte of a record (a tone's padding
// excepted, which memcomp does not compare) that a backup lacks or holds
// wrong, or that a restore left wrong. Damage to the padding alone, or to
// the WSD, is real but beyond what memcomp compares.
bool record_damage_in_dump(const Bytes& file, const synth::SynthMemory& source);
bool record_damage_in_restore(const synth::SynthMemory& after, const synth::SynthMemory& before,
                              const Bytes& dump_file);

}  // namespace soak
