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
#include "host/mpu401.h"
#include "host/sim_link.h"
#include "midi/machine.h"
#include "sim/settings.h"
#include "sim/synth.h"
#include BENCH_PROGRAM_HEADER

namespace {

// The built-in link, with every byte noted as it crosses: a byte sent
// arrives at the synthesizer one byte time after the one before it, and a
// byte taken from the interface started its way one byte time earlier.
class MeteredLink : public MidiLink {
  public:
    explicit MeteredLink(SimLink& inner) : inner_(inner) {}
    void port_access(bool idle_poll, bool in_message) override {
        inner_.port_access(idle_poll, in_message);
    }
    std::uint64_t quiet_accesses(bool idle_poll, bool in_message, std::uint64_t most) override {
        return inner_.quiet_accesses(idle_poll, in_message, most);
    }
    bool can_send() override { return inner_.can_send(); }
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
    void pause_us(std::uint32_t duration_us) override { inner_.pause_us(duration_us); }

    TrafficMeter meter;

  private:
    SimLink& inner_;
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
    Synth synth(settings);
    SimLink link(synth, settings, BENCH_DUMP_PANEL);
    MeteredLink metered(link);
    Mpu401 mpu(metered, InterfaceState{false, true});
    set_machine_services(&mpu);

    const auto start = std::chrono::steady_clock::now();
    const int exit_code = BENCH_PROGRAM_MAIN(argc, argv);
    const double wall_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu_s = cpu_seconds();
    std::fflush(stdout);
    const TrafficMeter& meter = metered.meter;
    std::fprintf(stderr,
                 "virtual: run_us=%llu first_us=%llu last_us=%llu to_synth_bytes=%llu "
                 "from_synth_bytes=%llu wire_limit_us=%llu wall_us=%llu cpu_us=%llu\n",
                 static_cast<unsigned long long>(link.now_us()),
                 static_cast<unsigned long long>(meter.first_us()),
                 static_cast<unsigned long long>(meter.last_us()),
                 static_cast<unsigned long long>(meter.to_synth_bytes()),
                 static_cast<unsigned long long>(meter.from_synth_bytes()),
                 static_cast<unsigned long long>(meter.wire_limit_us()),
                 static_cast<unsigned long long>(wall_s * 1e6),
                 static_cast<unsigned long long>(cpu_s * 1e6));
    set_machine_services(nullptr);
    return exit_code;
}
