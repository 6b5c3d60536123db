// --port PORT and --list-ports: the options of every program that talks to
// a synthesizer, in one place.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/command_line.h"

namespace ports {

// The lines of --help for the port options.
extern const char* const PORT_OPTIONS_HELP;

// `options` with --port, --share-port and --list-ports added.
std::vector<host::Option> with_port_options(std::vector<host::Option> options);

// What --port said: the interface for this run, in MPU_PORT's words
// (ports/port_choice.h), in MPU_PORT's place. Taken apart when the
// interface is opened (host_open_interface), where a word that names
// nothing is refused.
struct PortOption {
    std::optional<std::string> word;
    bool share = false;  // --share-port (PortChoice::share)
};

// Takes --port and --share-port into `port`, or --list-ports (prints the ports and ends the
// program with 0, as --help does); false for any other key, which the
// program takes itself.
bool take_port_option(int key, const std::string& value, PortOption& port);

// For the programs whose only options besides --help and --version are
// these: as take_standard_options, --port into `port`.
int take_port_and_standard_options(const char* program, int argc, char** argv,
                                   const std::string& help, PortOption& port);

struct PortListing {
    std::vector<std::string> lines;  // "WORD  description", one a port
    std::vector<std::string> notes;  // a source that has none, and why
};

// Every MIDI port present: ALSA rawmidi devices (as amidi -l lists them),
// the ALSA sequencer's ports that go both ways (as aconnect -l) and the
// MIDI ports of a running JACK server.
PortListing list_ports();

}  // namespace ports
