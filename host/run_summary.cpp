#include "host/run_summary.h"

#include <cstdio>

#include "host/catalog.h"
#include "host/clock.h"
#include "host/console.h"
#include "midi/machine.h"

namespace host {

namespace {

std::uint64_t run_start_us = 0;

}  // namespace

void mark_run_start() {
    run_start_us = monotonic_us();
}

std::string duration_text(std::uint64_t duration_us) {
    const std::uint64_t tenths = (duration_us + 50000) / 100000;
    char text[48];
    // A run of a record or two takes a few hundredths of a second on the
    // cable: "0.0 s" would say it took no time at all.
    if (duration_us < 950000) {
        const std::uint64_t hundredths = (duration_us + 5000) / 10000;
        std::snprintf(text, sizeof text, "0.%02llu s", static_cast<unsigned long long>(hundredths));
        return text;
    }
    if (tenths < 600)
        std::snprintf(text, sizeof text, "%llu.%llu s",
                      static_cast<unsigned long long>(tenths / 10),
                      static_cast<unsigned long long>(tenths % 10));
    else
        std::snprintf(text, sizeof text, "%llu min %02llu s",
                      static_cast<unsigned long long>(tenths / 600),
                      static_cast<unsigned long long>(tenths / 10 % 60));
    return text;
}

std::uint64_t run_clock_us() {
    std::uint64_t now_us = 0;
    return midi::machine_virtual_time_us(now_us) ? now_us : monotonic_us();
}

std::string run_time_text(const std::string& duration, bool in_tool_language) {
    std::uint64_t now_us = 0;
    if (!midi::machine_virtual_time_us(now_us)) return duration;
    const char* const format = translatable("%s on the simulated cable");
    return formatted(in_tool_language ? tool_text(format) : format, duration.c_str());
}

void summary_done(const char* program, const std::string& what) {
    // The simulator's clock began with the interface, near the run's start.
    std::uint64_t elapsed_us = 0;
    if (!midi::machine_virtual_time_us(elapsed_us)) elapsed_us = monotonic_us() - run_start_us;
    console_note("%s: done: %s in %s", program, what.c_str(),
                 run_time_text(duration_text(elapsed_us), false).c_str());
}

void summary_failed(const char* program, const std::string& what) {
    console_note("%s: failed %s", program, what.c_str());
}

}  // namespace host
