// One program against the built-in simulated D-10 on virtual time, with a
// meter on the simulated cable; built once for each program. The figures
// go to standard error in one line for transfer_bench.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "d10sim/traffic.h"
#include "host/command_line.h"
#include "midi/machine.h"
#include "ports/mpu401.h"
#include "simstack/stack.h"
#include "synth/settings.h"
#include "synth/synth.h"
#include "tests/support/forwarding.h"
#include BENCH_PROGRAM_HEADER

using namespace midi;
using namespace host;
using namespace synth;
using namespace simstack;
using namespace d10sim;

namespace {

// The built-in link, with every byte noted as it crosses: a byte sent
// arrives at the synthesizer one byte time after the one before it, and a
// byte taken from the interface started its way one byte time earlier.
class MeteredLink : public ForwardingLink<SimLink> {
  public:
    using ForwardingLink::ForwardingLink;
    void send(std::uint8_t byte) override {
        to_synth_busy_until_us_ = std::max(to_synth_busy_until_us_, inner_.now_us()) + MIDI_BYTE_US;
        meter.arrived_at_synth(to_synth_busy_until_us_);
        inner_.send(byte);
    }
    bool receive(std::uint8_t& byte) override {
        if (!inner_.receive(byte)) return false;
        meter.sent_by_synth(inner_.now_us() - MIDI_BYTE_US, byte);
        return true;
    }

    TrafficMeter meter;

  private:
    std::uint64_t to_synth_busy_until_us_ = 0;
};

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef BENCH_STANDARD_OPTIONS
    // memcomp and memread take these among their own options; the three
    // programs take them in their main, which this one stands in for.
    argc = take_standard_options(
        "virtual_" BENCH_PROGRAM_NAME, argc, argv,
        "Usage: virtual_" BENCH_PROGRAM_NAME
        " ARGUMENTS...\n"
        "Runs " BENCH_PROGRAM_NAME
        " with ARGUMENTS against the built-in simulated D-10 on\n"
        "virtual time, for transfer_bench; one line of figures on standard error.\n");
#endif
    SynthSettings settings;
    std::string error;
    const char* text = std::getenv("MPU_SIM");
    if (text != nullptr && !parse_synth_settings(text, settings, error)) {
        std::fprintf(stderr, "MPU_SIM: %s\n", error.c_str());
        return 2;
    }
    SimulatedStack stack(settings, BENCH_DUMP_PANEL, PREPARED_INTERFACE,
                         [](SimulatedStack& s) { return std::make_unique<MeteredLink>(s.link); });
    const MeteredLink& metered = stack.tap_as<MeteredLink>();
    const SimLink& link = stack.link;
    set_machine_services(&stack.mpu);

    const auto start = std::chrono::steady_clock::now();
    const int exit_code = BENCH_PROGRAM_MAIN(argc, argv);
    const double wall_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu_s = cpu_seconds();
    std::fflush(stdout);
    VirtualFigures figures;
    figures.cable = metered.meter.figures();
    figures.run_us = link.now_us();
    figures.wall_us = static_cast<std::uint64_t>(wall_s * 1e6);
    figures.cpu_us = static_cast<std::uint64_t>(cpu_s * 1e6);
    std::fputs(virtual_line(figures).c_str(), stderr);
    set_machine_services(nullptr);
    return exit_code;
}
