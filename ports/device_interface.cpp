#include "ports/device_interface.h"

#include <memory>
#include <string>

#include "host/catalog.h"
#include "host/console.h"
#include "host/interrupt.h"
#include "ports/device_link.h"
#include "ports/mpu401.h"

namespace ports {

using namespace midi;
using host::add_interrupt_cleanup;
using host::console_note;
using host::tool_text;

namespace {

// A real MIDI interface, alive until the program ends; its destructor puts a
// terminal's settings back at exit.
struct DeviceInterface {
    std::unique_ptr<DeviceLink> link;
    std::unique_ptr<Mpu401> mpu;
};
DeviceInterface device;

void close_device_on_interrupt() {
    if (device.link) device.link->close_device(false);
}

}  // namespace

MachineServices* open_device(const char* program, const PortChoice& port, const WaitBudget& budget,
                             InterfaceFailure& failure) {
    std::string reason;
    auto link = open_device_link(port, budget, reason);
    if (!link) {
        failure = {cannot_open_text(port.word), reason};
        return nullptr;
    }
    add_interrupt_cleanup(close_device_on_interrupt);
    device.link = std::move(link);
    if (!device.link->line_note().empty()) {
        console_note(tool_text("%s: MIDI interface \"%s\": %s"), program, port.word.c_str(),
                     device.link->line_note().c_str());
    }
    // A modern interface passes every message to the computer, exclusive
    // messages included, and has no thru of its own.
    device.mpu = std::make_unique<Mpu401>(*device.link, InterfaceState{false, true});
    return device.mpu.get();
}

void check_device_input(std::uint32_t wait_ms) {
    if (device.link) device.link->check_input(wait_ms);
}

}  // namespace ports
