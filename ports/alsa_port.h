// ALSA rawmidi devices through alsa-lib as a message port: the names are
// alsa-lib's own (hw:1,0, hw:1,0,0 as amidi -l lists them, hw:UM1,0,
// hw:CARD=UM1,DEV=0), so that they behave exactly as amidi's.
#pragma once

#include <memory>
#include <string>

#include "ports/message_port.h"

namespace ports {

// MPU_PORT's words that alsa-lib opens.
constexpr const char* ALSA_RAWMIDI_PREFIX = "hw:";

// The device opened for input and output, or nullptr with a reason that
// says what to do (no such device, busy and who may hold it).
std::unique_ptr<MessagePort> open_rawmidi_port(const std::string& name, std::string& error);

}  // namespace ports

namespace ports {

// MPU_PORT's word for an ALSA sequencer port: seq:CLIENT:PORT, the client
// by number or by name as aconnect -l shows it.
constexpr const char* ALSA_SEQ_PREFIX = "seq:";

// A sequencer client called `client_name` with one port, connected both
// ways to `target` (CLIENT:PORT), or, with an empty target, a port of that
// name that others connect to. nullptr with a reason that says what to do.
// Unless told to `share`, a target that another client already sends to is
// refused, naming that client (as open_jack_port does).
std::unique_ptr<MessagePort> open_seq_port(const std::string& client_name,
                                           const std::string& target, bool share,
                                           std::string& error);

}  // namespace ports
