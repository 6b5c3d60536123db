/*
 * Gives programs a shared way to name a port or list those present. with_port_options adds the
 * entries to a program's option table, and take_port_option acts on their keys as the option
 * reader hands them over. A port word is only stored, whereas a request for the list prints it and
 * ends the program on the spot.
 */
#include "ports/port_options.h"

#include <cstdio>
#include <cstdlib>

#include "host/catalog.h"
#include "host/console.h"

namespace ports {

using host::EXIT_DONE;
using host::EXIT_FAILED;
using host::formatted;
using host::Option;
using host::shown_text;
using host::take_options;
using host::tool_text;
using host::translatable;

namespace {

// Past every program's own keys.
constexpr int PORT_KEY = 0x7000;
constexpr int LIST_PORTS_KEY = 0x7001;

[[noreturn]] void print_ports_and_end() {
    const PortListing listing = list_ports();
    // A port's or client's name is any text another program chose (ESC and
    // its sequences among it): its control bytes are shown as a file
    // name's are.
    for (const std::string& line : listing.lines) std::printf("%s\n", shown_text(line).c_str());
    // Standard output is buffered: flushing it here puts the ports ahead of the notes when both
    // streams go to the same place.
    std::fflush(stdout);
    for (const std::string& note : listing.notes)
        std::fprintf(stderr, "%s\n", shown_text(note).c_str());
    std::exit(std::fflush(stdout) == 0 ? EXIT_DONE : EXIT_FAILED);
}

}  // namespace

const char* const PORT_OPTIONS_HELP = translatable(
    "Interface options:\n"
    "  --port PORT   the MIDI interface, in MPU_PORT's words (hw:1,0, seq:CLIENT:PORT,\n"
    "                jack:CLIENT, jack:OUT,IN, a device path, sim, sim:PATH); takes\n"
    "                MPU_PORT's place\n"
    "  --list-ports  list the MIDI ports present, each with the word that selects it\n"
    "\n");

// The table is taken by value, so the caller's own list stays as it was.
std::vector<Option> with_port_options(std::vector<Option> options) {
    options.push_back({"port", 0, "PORT", PORT_KEY});
    options.push_back({"list-ports", 0, nullptr, LIST_PORTS_KEY});
    return options;
}

bool take_port_option(int key, const std::string& value, PortOption& port) {
    // Does not return, so options after --list-ports are not acted on.
    if (key == LIST_PORTS_KEY) print_ports_and_end();
    if (key != PORT_KEY) return false;
    // Stored unchecked, so "jack:" passes here; when --port is given twice, the last one stands.
    port.word = value;
    return true;
}

int take_port_and_standard_options(const char* program, int argc, char** argv,
                                   const std::string& help, PortOption& port) {
    return take_options(program, argc, argv, with_port_options({}), help,
                        [&port](int key, const std::string& value) -> std::string {
                            // The result can be dropped: the table holds just the two port
                            // options, and both are handled. The empty string returned tells the
                            // reader that the value was accepted.
                            take_port_option(key, value, port);
                            return "";
                        });
}

}  // namespace ports
