// The simulator's whole memory as a bank, read from and written to each
// form a tool reads (.syx, the text form .d10, its JSON), in this process:
// the time each takes against the .syx's, which the text forms should stay
// within a few times of. Every figure is the least, the median and the
// greatest of several runs (5 by default).
//
//   format_bench [--runs N]
//   (cmake --build build --target bench)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "banks/bank_json.h"
#include "bench/runs_option.h"
#include "d10/bank.h"
#include "d10/bank_text.h"
#include "d10/memory_map.h"
#include "d10/syx.h"
#include "host/command_line.h"
#include "synth/memory.h"

namespace {

// Each area of the D-10's own map, in DT1s of 256 bytes as Roland cuts them.
d10::Bytes whole_memory_syx() {
    const synth::SynthMemory memory;
    std::vector<d10::Bytes> messages;
    for (const d10::Area& area : d10::memory_areas) {
        if (area.d20_only) continue;
        d10::Bytes bytes;
        for (std::uint32_t at = area.start; at < area.end(); ++at) bytes.push_back(memory.read(at));
        d10::append_dt1_packets(messages, 0x10, area.start, bytes.data(), bytes.size());
    }
    return d10::join_messages(messages);
}

struct Timing {
    double least, median, greatest;  // ms
};

Timing timed(int runs, const std::function<void()>& job) {
    std::vector<double> times;
    for (int n = 0; n < runs; ++n) {
        const auto start = std::chrono::steady_clock::now();
        job();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2], times.back()};
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "format_bench: %s\n", what.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = bench::take_runs_option(argc, argv, 5);
    argc = host::take_standard_options(
        "format_bench", argc, argv,
        "Usage: format_bench [--runs N]\n"
        "Times reading and writing the simulator's whole memory as .syx, .d10 and .json\n"
        "(least/median/greatest of N runs, default 5).\n");
    if (argc != 1) {
        std::fprintf(stderr, "format_bench: unknown arguments\nTry 'format_bench --help'.\n");
        return 1;
    }

    const d10::Bytes syx = whole_memory_syx();
    std::string error;
    const std::optional<d10::Bank> bank = d10::read_bank(syx, "whole.syx", error);
    if (!bank) fail(error);
    const std::string text = d10::bank_text(*bank);
    const d10::Bytes text_bytes(text.begin(), text.end());
    const std::string json = banks::json_pretty(banks::bank_json(*bank));
    if (!d10::read_bank(text_bytes, "whole.d10", error)) fail("the text: " + error);
    if (!banks::read_bank_json(json, error)) fail("the JSON: " + error);

    struct Job {
        const char* what;
        std::function<void()> run;
    };
    const Job jobs[] = {
        {"read .syx", [&] { d10::read_bank(syx, "whole.syx", error); }},
        {"read .d10", [&] { d10::read_bank(text_bytes, "whole.d10", error); }},
        {"read .json", [&] { banks::read_bank_json(json, error); }},
        {"write .d10", [&] { d10::bank_text(*bank); }},
        {"write .json", [&] { banks::json_pretty(banks::bank_json(*bank)); }},
    };
    std::printf(
        "The simulator's whole memory (%zu bytes of .syx, %zu of .d10, %zu of .json), "
        "%d runs: ms (least/median/greatest), and the median over reading the .syx's\n\n",
        syx.size(), text.size(), json.size(), runs);
    std::printf("| job | ms | x .syx |\n|---|---|---|\n");
    double syx_median = 0;
    for (const Job& job : jobs) {
        const Timing t = timed(runs, job.run);
        if (syx_median == 0) syx_median = t.median;
        std::printf("| %s | %.2f/%.2f/%.2f | %.1f |\n", job.what, t.least, t.median, t.greatest,
                    t.median / syx_median);
        std::fflush(stdout);
    }
    return 0;
}
