#include "ports/interface.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/catalog.h"
#include "host/console.h"
#include "host/interrupt.h"
#include "host/run_summary.h"
#include "midi/machine.h"
#include "ports/device_link.h"
#include "ports/mpu401.h"

namespace ports {

using namespace midi;
using host::add_interrupt_cleanup;
using host::console_note;
using host::console_start;
using host::install_interrupt_handler;
using host::mark_run_start;
using host::tool_text;

namespace {

const char* program_name = "d10";
HostOptions host_options;
bool simulator_noted = false;
// The note is the host's: a harness that installs an interface of its own
// (the soak, the fuzz targets, the tests) has none.
bool host_started = false;

MachineServices* open_simulated(const std::string& state_path) {
    if (host_options.open_simulated == nullptr)
        host_fail("MPU_PORT", tool_text("no simulated interface in this program: name a device"));
    return host_options.open_simulated({program_name, state_path, host_options.dump_panel});
}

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

MachineServices* open_device(const std::string& name, const WaitBudget& budget) {
    add_interrupt_cleanup(close_device_on_interrupt);
    device.link = open_device_link(name, budget);
    if (!device.link->line_note().empty()) {
        console_note(tool_text("%s: MIDI interface \"%s\": %s"), program_name, name.c_str(),
                     device.link->line_note().c_str());
    }
    // A modern interface passes every message to the computer, exclusive
    // messages included, and has no thru of its own.
    device.mpu = std::make_unique<Mpu401>(*device.link, InterfaceState{false, true});
    return device.mpu.get();
}

MachineServices* open_interface() {
    // Refused alike whatever stands behind the interface, though only a
    // real one waits by it: a setting that a run ignored would surprise
    // on the next, with the hardware.
    WaitBudget budget;
    std::string error;
    if (!parse_wait_budget(std::getenv("MPU_WAIT_MS"), budget, error))
        host_fail("MPU_WAIT_MS", error.c_str());
    const char* port = std::getenv("MPU_PORT");
    const std::string name = port == nullptr ? "" : port;
    if (name.empty() || name == "sim") return open_simulated("");
    if (name.rfind("sim:", 0) == 0) {
        if (name.size() == 4) host_fail("MPU_PORT=sim:", tool_text("no state file named"));
        return open_simulated(name.substr(4));
    }
    return open_device(name, budget);
}

}  // namespace

void host_start(const char* program, const HostOptions& options) {
    program_name = program;
    mark_run_start();
    host_options = options;
    host_started = true;
    install_interrupt_handler();
    console_start();
    set_machine_opener(open_interface);
}

void host_note_interface() {
    if (simulator_noted || !host_started) return;
    const char* port = std::getenv("MPU_PORT");
    const std::string name = port == nullptr ? "" : port;
    if (name == "sim:" || (!name.empty() && name != "sim" && name.rfind("sim:", 0) != 0)) return;
    simulator_noted = true;
    if (name.size() > 4)
        console_note(tool_text("%s: MIDI interface: simulated D-10, state in \"%s\""), program_name,
                     name.c_str() + 4);
    else if (host_options.memory_matters)
        console_note(tool_text("%s: MIDI interface: simulated D-10, its memory fresh at each run "
                               "(MPU_PORT=sim:PATH keeps it in PATH; set MPU_PORT for a real one)"),
                     program_name);
    else
        console_note(tool_text("%s: MIDI interface: simulated D-10 (set MPU_PORT for a real one)"),
                     program_name);
}

void host_open_interface() {
    host_note_interface();
    midi::machine();
}

void host_check_interface_input() {
    // A tenth of a second: a flood fills the bound many times over, a
    // synthesizer's active sensing sends a byte.
    if (device.link) device.link->check_input(100);
}

void host_fail(const char* what, const char* reason) {
    console_note("%s: %s: %s", program_name, what, reason);
    std::exit(2);
}

}  // namespace ports
