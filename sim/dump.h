// The messages of a handshake bulk dump of "ALL", with the faults that the
// settings ask for already in them.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/memory.h"
#include "sim/roland.h"
#include "sim/settings.h"

struct DumpMessage {
    roland::Message bytes;          // as sent again after ERR or a time-out
    roland::Message first_sending;  // when not empty: the first sending, with its fault
    roland::Message prefix;         // stray bytes ahead of the first sending
    // A fault's extra message: never sent again; whatever the reply, the
    // dump goes on with the next message.
    bool extra = false;
};

// WSD (the first address and the size of all data), the DAT packets of the
// dump runs in order, each run cut on 256-address boundaries, then EOD.
std::vector<DumpMessage> build_handshake_dump(const SynthMemory& memory,
                                              const SynthSettings& settings);
