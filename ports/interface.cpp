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
#include "ports/device_interface.h"
#include "ports/port_choice.h"

namespace ports {

using namespace midi;
using host::console_note;
using host::console_start;
using host::install_interrupt_handler;
using host::mark_run_start;
using host::tool_text;

namespace {

const char* program_name = "d10";
HostOptions host_options;

void note_simulator(const PortChoice& port) {
    if (!port.target.empty())
        console_note(tool_text("%s: MIDI interface: simulated D-10, state in \"%s\""), program_name,
                     port.target.c_str());
    else if (host_options.memory_matters)
        console_note(tool_text("%s: MIDI interface: simulated D-10, its memory fresh at each run "
                               "(MPU_PORT=sim:PATH keeps it in PATH; set MPU_PORT for a real one)"),
                     program_name);
    else
        console_note(tool_text("%s: MIDI interface: simulated D-10 (set MPU_PORT for a real one)"),
                     program_name);
}

MachineServices* open_simulated(const PortChoice& port, InterfaceFailure& failure) {
    if (host_options.open_simulated == nullptr) {
        failure = {"MPU_PORT", tool_text("no simulated interface in this program: name a device")};
        return nullptr;
    }
    // Said first: a state file in use makes the program wait, which its
    // note then follows.
    note_simulator(port);
    return host_options.open_simulated({program_name, port.target, host_options.dump_panel},
                                       failure);
}

}  // namespace

void host_start(const char* program, const HostOptions& options) {
    program_name = program;
    mark_run_start();
    host_options = options;
    install_interrupt_handler();
    console_start();
}

bool host_open_interface(const PortOption& option, InterfaceFailure& failure) {
    if (machine_installed()) return true;
    PortChoice port;
    std::string reason;
    const std::string word = chosen_port_word(option.word);
    if (!parse_port_word(word.c_str(), port, reason)) {
        failure = {cannot_open_text(word), reason};
        return false;
    }
    // Refused alike whatever stands behind the interface, though only a
    // real one waits by it: a setting that a run ignored would surprise
    // on the next, with the hardware.
    WaitBudget budget;
    if (!parse_wait_budget(std::getenv("MPU_WAIT_MS"), budget, reason)) {
        failure = {"MPU_WAIT_MS", reason};
        return false;
    }
    MachineServices* services = port.kind == PortChoice::Kind::simulated
                                    ? open_simulated(port, failure)
                                    : open_device(program_name, port, budget, failure);
    if (services == nullptr) return false;
    set_machine_services(services);
    return true;
}

int report_interface_failure(const InterfaceFailure& failure) {
    console_note("%s: %s: %s", program_name, failure.what.c_str(), failure.reason.c_str());
    return 2;
}

void host_check_interface_input() {
    // A tenth of a second: a flood fills the bound many times over, a
    // synthesizer's active sensing sends a byte.
    check_device_input(100);
}

void interface_failed(const char* what, const char* reason) {
    report_interface_failure({what, reason});
    std::exit(2);
}

}  // namespace ports
