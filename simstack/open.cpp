#include "simstack/open.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/catalog.h"
#include "host/console.h"
#include "host/interrupt.h"
#include "simstack/held_state.h"
#include "simstack/settings_text.h"
#include "simstack/stack.h"
#include "simstack/state_file.h"

namespace simstack {

using namespace midi;
using namespace host;
using namespace ports;
using namespace synth;
using ports::InterfaceFailure;
using ports::InterfaceState;

namespace {

// Alive until the program ends.
struct SimulatedInterface {
    std::unique_ptr<SimulatedStack> stack;
    std::string state_path;
    std::string program;
    HeldStateFile state_file;
};
SimulatedInterface* simulated = nullptr;

void save_simulated_state() {
    if (simulated == nullptr || !simulated->state_file.held()) return;
    std::string error;
    if (!simulated->state_file.save(simulated->stack->synth.memory(), simulated->stack->mpu.state(),
                                    error)) {
        console_note(host::tool_text("%s: cannot write simulator state \"%s\": %s"),
                     simulated->program.c_str(), simulated->state_path.c_str(), error.c_str());
        // Inside the handlers that exit runs: the terminal is left here.
        console_finish();
        std::_Exit(2);
    }
}

void note_state_file_wait() {
    console_note(
        host::tool_text("%s: simulator state \"%s\" is in use by another program; waiting for it"),
        simulated->program.c_str(), simulated->state_path.c_str());
}

// The state file is checked, and held for the whole run, before the
// program exchanges its first message: a file that cannot be used ends it
// at once, with nothing sent and nothing changed, and a program that uses
// it already makes this one wait until it has ended.
bool hold_state_file(SimulatedInterface& interface, SynthMemory& memory, InterfaceState& start,
                     InterfaceFailure& failure) {
    const std::string& path = interface.state_path;
    std::string error;
    const HeldStateFile::Failure held = interface.state_file.open(
        path, HeldStateFile::WhenBusy::WAIT, note_state_file_wait, check_interrupt, error);
    if (held == HeldStateFile::Failure::WRITE) {
        const std::string what =
            host::formatted(host::tool_text("cannot write simulator state \"%s\""), path.c_str());
        failure = {what, error};
        return false;
    }
    if (held != HeldStateFile::Failure::NONE || !interface.state_file.load(memory, start, error)) {
        const std::string what =
            host::formatted(host::tool_text("cannot read simulator state \"%s\""), path.c_str());
        failure = {what, error};
        return false;
    }
    return true;
}

}  // namespace

MachineServices* open_simulated_interface(const SimulatedRequest& request,
                                          InterfaceFailure& failure) {
    static SimulatedInterface interface;
    simulated = &interface;
    interface.state_path = request.state_path;
    interface.program = request.program;
    const std::string& state_path = request.state_path;

    SynthSettings settings;
    const char* sim_settings = std::getenv("MPU_SIM");
    SettingsProblem problem;
    if (sim_settings != nullptr && !parse_synth_settings(sim_settings, settings, problem)) {
        failure = {"MPU_SIM", settings_problem_text(problem)};
        return nullptr;
    }

    // As a dump program leaves it, unless the settings ask for power-on.
    InterfaceState start = settings.interface_power_on ? POWER_ON_INTERFACE : PREPARED_INTERFACE;
    std::unique_ptr<SynthMemory> kept;
    if (!state_path.empty()) {
        kept = std::make_unique<SynthMemory>();
        if (!hold_state_file(interface, *kept, start, failure)) return nullptr;
    }
    interface.stack = std::make_unique<SimulatedStack>(settings, request.dump_panel, start);
    if (kept) interface.stack->synth.memory() = *kept;
    // Written once the program ends, whichever way it ends but a crash.
    if (!state_path.empty()) std::atexit(save_simulated_state);
    return &interface.stack->mpu;
}

}  // namespace simstack
