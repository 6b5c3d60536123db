// d10sim: the simulated D-10 as a program of its own, behind a
// pseudo-terminal, in real time at MIDI speed. The programs reach it with
// MPU_PORT set to the path it prints. Its console is its panel.
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <string>

#include "d10sim/options.h"
#include "d10sim/quit_signals.h"
#include "d10sim/simulator.h"
#include "host/catalog.h"
#include "simstack/settings_text.h"
#include "synth/settings.h"

namespace {

// Bytes are handed over on time to within a few microseconds.
constexpr unsigned long TIMER_SLACK_NS = 1000;

}  // namespace

using namespace d10sim;

int main(int argc, char** argv) {
    host::choose_tool_language();
    const Options options = parse_options(argc, argv);
    synth::SynthSettings settings;
    // A real D-10 is taken to send active sensing; the settings may say
    // otherwise, and the option has the last word.
    settings.active_sensing = true;
    synth::SettingsProblem problem;
    if (!options.settings.empty() &&
        !synth::parse_synth_settings(options.settings, settings, problem))
        fail("--settings", simstack::settings_problem_text(problem));
    if (!options.active_sensing) settings.active_sensing = false;
#ifdef __linux__
    prctl(PR_SET_TIMERSLACK, TIMER_SLACK_NS, 0, 0, 0);
#endif
    const sigset_t sleep_mask = take_quit_signals();
    Simulator simulator(options, settings);
    return simulator.run(sleep_mask);
}
