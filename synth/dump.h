// The messages of a handshake bulk dump of "ALL", with the faults that the
// settings ask for already in them.
#pragma once

#include <cstdint>
#include <vector>

#include "d10/message.h"
#include "synth/memory.h"
#include "synth/settings.h"

namespace synth {

struct DumpMessage {
    d10::Bytes bytes;          // as sent again after ERR or a time-out
    d10::Bytes first_sending;  // when not empty: the first sending, with its fault
    d10::Bytes prefix;         // stray bytes ahead of the first sending
    // A fault's extra message: never sent again; whatever the reply, the
    // dump goes on with the next message.
    bool extra = false;
};

// The library's handshake dump of the memory (WSD, the DAT packets of the
// dump runs, EOD), with the settings' faults.
std::vector<DumpMessage> build_handshake_dump(const SynthMemory& memory,
                                              const SynthSettings& settings);

}  // namespace synth
