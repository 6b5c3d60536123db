// The soak of memprep: the sample sets, timbres and patches by turns,
// written into a synthesizer whose every byte differs from them.
#include "memprep/memprep.h"
#include "soak/soak.h"

using namespace midi;
using namespace synth;
using namespace memprep;
using namespace soak;

namespace {

bool patches(int seed) {
    return seed % 2 == 0;
}

std::string set_path(int seed) {
    return std::string(D10_SOURCE_DIR) + (patches(seed) ? "/sets/demo.ptc" : "/sets/demo.tmb");
}

Verdict judge(const SoakRun& run, int seed, std::string& why) {
    if (run.exit_code == 1 && contains(run.screen, "MIDI error ("))
        return Verdict::failure_reported;
    if (run.exit_code == 0 && !contains(run.screen, "error")) {
        why =
            check_setup(run.memory, scrambled_memory(), read_bytes(set_path(seed)), patches(seed));
        if (!why.empty()) why += patches(seed) ? " (demo.ptc)" : " (demo.tmb)";
        return why.empty() ? Verdict::success : Verdict::silent_corruption;
    }
    return unexplained(run, why);
}

}  // namespace

int main(int argc, char** argv) {
    const SoakJob job = {
        "set-up",
        "memprep",
        false,
        [](const std::string&, int) { return scrambled_memory(); },
        [](int seed) {
            return std::vector<std::string>{set_path(seed), "g"};
        },
        [](int argc, char** argv) { return memprep_main(argc, argv); },
        judge,
        [](const SoakRun& run) { return blind_damage(run.to_synth_sent, run.to_synth_arrived); },
        // memprep proves each record by read-back itself.
        nullptr,
        {},
    };
    return soak_main(argc, argv, job);
}
