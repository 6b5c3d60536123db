#include "host/catalog.h"
#include "ports/device_interface.h"

// Windows: the built-in simulator only for now (interface.cpp opens it).
// The ports of the Linux build (JACK, ALSA, a terminal device or pty) have
// no Windows side: their words are refused in one line, as a port that
// cannot be opened.

namespace ports {

using host::tool_text;

midi::MachineServices* open_device(const char*, const PortChoice& port, const WaitBudget&,
                                   InterfaceFailure& failure) {
    failure = {cannot_open_text(port.word),
               tool_text("a port of the Linux build (JACK, ALSA, a terminal device): on Windows "
                         "only the built-in simulator, sim or sim:PATH")};
    return nullptr;
}

void check_device_input(std::uint32_t) {}

}  // namespace ports
