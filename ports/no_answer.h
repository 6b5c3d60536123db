// What a program tells the user to check when the synthesizer does not
// answer, judged by what came back from MIDI IN, in one voice for every
// program:
//
//   memput: failed at message 1 of 260: no answer (is the synthesizer at unit
//           17, connected both ways, and on its H-shake Load screen?)
#pragma once

#include <string>

namespace ports {

// The screen the synthesizer must show for a program's messages.
enum class SynthScreen {
    play_mode,       // data requests and DT1 messages: memprep, memcomp, memread
    handshake_load,  // memput's handshake load
};

// "(is the synthesizer at unit 17, connected both ways, and in its play mode?)"
// `in_tool_language`: through the tools' catalog; the designed programs'
// summary lines, which stay English, take it in English too.
std::string no_answer_check(int unit, SynthScreen screen, bool in_tool_language = true);

}  // namespace ports
