#include "host/run_summary.h"

#include <cstdio>

#include "host/catalog.h"
#include "host/clock.h"
#include "host/console.h"
#include "host/mpu401.h"
#include "midi/machine.h"

namespace host {

namespace {

std::uint64_t run_start_us = 0;

}  // namespace

void mark_run_start() {
    run_start_us = monotonic_us();
}

std::string no_answer_check(int unit, SynthScreen screen, bool in_tool_language) {
    // What came back tells which way to look: nothing at all points at the
    // cable from the synthesizer (or its power); its active sensing alone
    // proves that cable and leaves the unit, the cable to it and its screen.
    // Its own messages alone come back from a loop, not from a synthesizer.
    // By what came back (MidiInHeard), then the screen (SynthScreen).
    static constexpr const char* CHECKS[4][2] = {
        {translatable("(nothing came back at all: is the synthesizer on, at unit %d, connected "
                      "both ways, and in its play mode?)"),
         translatable("(nothing came back at all: is the synthesizer on, at unit %d, connected "
                      "both ways, and on its H-shake Load screen?)")},
        {translatable("(only its active sensing came back, so the cable from it works: is the "
                      "synthesizer at unit %d, the cable to it connected, and the synthesizer "
                      "in its play mode?)"),
         translatable("(only its active sensing came back, so the cable from it works: is the "
                      "synthesizer at unit %d, the cable to it connected, and the synthesizer "
                      "on its H-shake Load screen?)")},
        {translatable("(is the synthesizer at unit %d, connected both ways, and in its play "
                      "mode?)"),
         translatable("(is the synthesizer at unit %d, connected both ways, and on its H-shake "
                      "Load screen?)")},
        {translatable("(only the program's own messages came back, unchanged: a loop in the "
                      "cabling, MIDI thru on the interface or a port that echoes (Midi Through) "
                      "sends them back; is the synthesizer at unit %d, connected both ways, and "
                      "in its play mode?)"),
         translatable("(only the program's own messages came back, unchanged: a loop in the "
                      "cabling, MIDI thru on the interface or a port that echoes (Midi Through) "
                      "sends them back; is the synthesizer at unit %d, connected both ways, and "
                      "on its H-shake Load screen?)")},
    };
    static_assert(static_cast<int>(MidiInHeard::other) == 2 &&
                  static_cast<int>(MidiInHeard::own_messages_only) == 3 &&
                  static_cast<int>(SynthScreen::handshake_load) == 1);
    const char* const format = CHECKS[static_cast<int>(midi_in_heard())][static_cast<int>(screen)];
    return formatted(in_tool_language ? tool_text(format) : format, unit);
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
