// The MIDI interface a run talks to, as --port or MPU_PORT names it, taken
// apart once and handed down to what opens it:
//
//   unset, "sim"      the built-in simulated D-10, fresh at each run
//   sim:PATH          the same, its memory and the interface's state kept
//                     in the file PATH across runs
//   jack:TARGET       a JACK client of the program's own, connected to
//                     TARGET (ports/jack_port.h)
//   seq:CLIENT:PORT   an ALSA sequencer port (ports/alsa_port.h)
//   hw:CARD,DEVICE    an ALSA rawmidi device through alsa-lib
//   anything else     a device path: a terminal, an OSS MIDI node, a FIFO
#pragma once

#include <optional>
#include <string>

namespace ports {

struct PortChoice {
    enum class Kind { simulated, jack, seq, rawmidi, device };
    Kind kind = Kind::simulated;
    // As the user wrote it; empty for the default.
    std::string word;
    // What the word names: the simulator's state file (empty: none), the
    // JACK or sequencer target, the rawmidi device, the device's path.
    std::string target;
    // --share-port: send to a far end that another program already sends
    // to (JACK, the sequencer), rather than refuse it.
    bool share = false;
};

// The port `word` names (nullptr or empty: the default). False with a
// reason for a word that names nothing ("jack:", "seq:", "hw:", "sim:").
bool parse_port_word(const char* word, PortChoice& port, std::string& reason);

// The word --port gave, if any, else MPU_PORT's: the one place the choice
// is read from the environment.
std::string chosen_port_word(const std::optional<std::string>& option_word);

// "cannot open MIDI interface \"jack:\"": what a report of a port that
// cannot be opened says first.
std::string cannot_open_text(const std::string& word);

// What a port that another program already sends into (`sender`, by the
// port's own names) is refused with: two programs writing one
// synthesizer's memory at once leave it holding a mix of both.
std::string shared_input_text(const std::string& far_input, const std::string& sender);

}  // namespace ports
