#include "ports/no_answer.h"

#include "host/catalog.h"
#include "ports/mpu401.h"

namespace ports {

using host::formatted;
using host::tool_text;
using host::translatable;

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

}  // namespace ports
