#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "host/console.h"
#include "host/device_link.h"
#include "host/host.h"
#include "host/interrupt.h"
#include "host/mpu401.h"
#include "host/sim_link.h"
#include "midi/machine.h"
#include "sim/held_state.h"
#include "sim/memory.h"
#include "sim/settings.h"
#include "sim/synth.h"

namespace {

const char* program_name = "d10";
bool memgrab_panel = false;
bool simulator_noted = false;
// The note is the host's: a harness that installs an interface of its own
// (the soak, the fuzz targets, the tests) has none.
bool host_started = false;

// Everything behind the driver's four services, alive until the program ends.
struct SimulatedInterface {
    SynthSettings settings;
    std::unique_ptr<Synth> synth;
    std::unique_ptr<SimLink> link;
    std::unique_ptr<Mpu401> mpu;
    std::string state_path;
    HeldStateFile state_file;
};
SimulatedInterface* simulated = nullptr;

void save_simulated_state() {
    if (simulated == nullptr || !simulated->state_file.held()) return;
    std::string error;
    if (!simulated->state_file.save(simulated->synth->memory(), simulated->mpu->state(), error)) {
        console_note("%s: cannot write simulator state \"%s\": %s", program_name,
                     simulated->state_path.c_str(), error.c_str());
        // Inside the handlers that exit runs: the terminal is left here.
        console_finish();
        std::_Exit(2);
    }
}

void note_state_file_wait() {
    console_note("%s: simulator state \"%s\" is in use by another program; waiting for it",
                 program_name, simulated->state_path.c_str());
}

// The state file is checked, and held for the whole run, before the
// program exchanges its first message: a file that cannot be used ends it
// at once, with nothing sent and nothing changed, and a program that uses
// it already makes this one wait until it has ended.
void hold_state_file(SimulatedInterface& interface, InterfaceState& start) {
    const std::string& path = interface.state_path;
    std::string error;
    const HeldStateFile::Failure failure = interface.state_file.open(
        path, HeldStateFile::WhenBusy::WAIT, note_state_file_wait, check_interrupt, error);
    if (failure == HeldStateFile::Failure::WRITE) {
        const std::string what = "cannot write simulator state \"" + path + "\"";
        host_fail(what.c_str(), error.c_str());
    }
    if (failure != HeldStateFile::Failure::NONE ||
        !interface.state_file.load(interface.synth->memory(), start, error)) {
        const std::string what = "cannot read simulator state \"" + path + "\"";
        host_fail(what.c_str(), error.c_str());
    }
}

MachineServices* open_simulated(const std::string& state_path) {
    static SimulatedInterface interface;
    simulated = &interface;
    interface.state_path = state_path;

    const char* sim_settings = std::getenv("MPU_SIM");
    std::string error;
    if (sim_settings != nullptr && !parse_synth_settings(sim_settings, interface.settings, error))
        host_fail("MPU_SIM", error.c_str());

    interface.synth = std::make_unique<Synth>(interface.settings);
    // As a dump program leaves it, unless the settings ask for power-on.
    InterfaceState start{false, true};
    if (interface.settings.interface_power_on) start = InterfaceState{true, false};
    if (!state_path.empty()) hold_state_file(interface, start);
    interface.link = std::make_unique<SimLink>(*interface.synth, interface.settings, memgrab_panel);
    interface.mpu = std::make_unique<Mpu401>(*interface.link, start);
    // Written once the program ends, whichever way it ends but a crash.
    if (!state_path.empty()) std::atexit(save_simulated_state);
    host_note_interface();
    return interface.mpu.get();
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

MachineServices* open_device(const std::string& name) {
    WaitBudget budget;
    std::string error;
    if (!parse_wait_budget(std::getenv("MPU_WAIT_MS"), budget, error))
        host_fail("MPU_WAIT_MS", error.c_str());
    add_interrupt_cleanup(close_device_on_interrupt);
    device.link = open_device_link(name, budget);
    if (!device.link->line_note().empty()) {
        console_note("%s: MIDI interface \"%s\": %s", program_name, name.c_str(),
                     device.link->line_note().c_str());
    }
    // A modern interface passes every message to the computer, exclusive
    // messages included, and has no thru of its own.
    device.mpu = std::make_unique<Mpu401>(*device.link, InterfaceState{false, true});
    return device.mpu.get();
}

MachineServices* open_interface() {
    const char* port = std::getenv("MPU_PORT");
    const std::string name = port == nullptr ? "" : port;
    if (name.empty() || name == "sim") return open_simulated("");
    if (name.rfind("sim:", 0) == 0) {
        if (name.size() == 4) host_fail("MPU_PORT=sim:", "no state file named");
        return open_simulated(name.substr(4));
    }
    return open_device(name);
}

}  // namespace

void host_start(const char* program) {
    program_name = program;
    memgrab_panel = std::strcmp(program, "memgrab") == 0;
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
        console_note("%s: MIDI interface: simulated D-10, state in \"%s\"", program_name,
                     name.c_str() + 4);
    else
        console_note("%s: MIDI interface: simulated D-10 (set MPU_PORT for a real one)",
                     program_name);
}

void host_fail(const char* what, const char* reason) {
    console_note("%s: %s: %s", program_name, what, reason);
    std::exit(2);
}
