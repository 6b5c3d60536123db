#include "simulated/open.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "simulated/stack.h"
#include "simulated/state_file.h"

namespace {

// Alive until the program ends.
struct SimulatedInterface {
    std::unique_ptr<SimulatedStack> stack;
    std::string state_path;
    std::string program;
};
SimulatedInterface* simulated = nullptr;

void save_simulated_state() {
    if (simulated == nullptr || simulated->state_path.empty()) return;
    std::string error;
    if (!save_sim_state(simulated->state_path, simulated->stack->synth.memory(),
                        simulated->stack->mpu.state(), error)) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: cannot write simulator state \"%s\": %s\n",
                     simulated->program.c_str(), simulated->state_path.c_str(), error.c_str());
        std::_Exit(2);
    }
}

}  // namespace

MachineServices* open_simulated_interface(const SimulatedRequest& request) {
    static SimulatedInterface interface;
    simulated = &interface;
    interface.state_path = request.state_path;
    interface.program = request.program;
    const std::string& state_path = request.state_path;

    SynthSettings settings;
    const char* sim_settings = std::getenv("MPU_SIM");
    std::string error;
    if (sim_settings != nullptr && !parse_synth_settings(sim_settings, settings, error))
        host_fail("MPU_SIM", error.c_str());

    // As a dump program leaves it, unless the settings ask for power-on.
    InterfaceState start = settings.interface_power_on ? POWER_ON_INTERFACE : PREPARED_INTERFACE;
    std::unique_ptr<SynthMemory> kept;
    if (!state_path.empty()) {
        FILE* probe = std::fopen(state_path.c_str(), "rb");
        if (probe != nullptr) {
            std::fclose(probe);
            kept = std::make_unique<SynthMemory>();
            if (!load_sim_state(state_path, *kept, start, error)) {
                const std::string what = "cannot read simulator state \"" + state_path + "\"";
                host_fail(what.c_str(), error.c_str());
            }
        } else if (errno != ENOENT) {
            const std::string what = "cannot read simulator state \"" + state_path + "\"";
            host_fail(what.c_str(), std::strerror(errno));
        }
    }
    interface.stack = std::make_unique<SimulatedStack>(settings, request.dump_panel, start);
    if (kept) interface.stack->synth.memory() = *kept;
    if (!state_path.empty()) {
        // Written once the program ends, whichever way it ends but a crash.
        std::atexit(save_simulated_state);
        std::fprintf(stderr, "%s: MIDI interface: simulated D-10, state in \"%s\"\n",
                     request.program, state_path.c_str());
    } else {
        std::fprintf(stderr, "%s: MIDI interface: simulated D-10 (set MPU_PORT for a real one)\n",
                     request.program);
    }
    return &interface.stack->mpu;
}
