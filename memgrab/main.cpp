#include <string>

#include "host/command_line.h"
#include "memgrab/memgrab.h"
#include "ports/interface.h"
#include "ports/port_options.h"
#include "simstack/open.h"

namespace {

const char* const HELP =
    "Usage: memgrab NAME\n"
    "Saves a Roland D-10/D-20's whole memory from a handshake bulk dump into NAME.INT.\n"
    "\n"
    "  NAME         the dump file: .INT is added when the name has no extension, and\n"
    "               the file's own name is upper-cased (directories stay as written)\n"
    "  -h, --help   show this help\n"
    "  --version    show the version\n"
    "\n"
    "Start the dump on the synthesizer (unit 17) as the screen says. It is received\n"
    "into NAME.INT.partial, which takes NAME.INT's place only once the dump is whole:\n"
    "a dump that does not finish leaves NAME.INT as it was. MPU_PORT chooses the MIDI\n"
    "interface (unset: the built-in simulated D-10).\n"
    "\n";

}  // namespace

int main(int argc, char** argv) {
    ports::PortOption port;
    argc = ports::take_port_and_standard_options(
        "memgrab", argc, argv,
        std::string(HELP) + ports::PORT_OPTIONS_HELP +
            host::exit_codes_help(host::EXIT_ROWS_QUESTION | host::EXIT_ROWS_INTERFACE),
        port);
    ports::host_start("memgrab", {simstack::open_simulated_interface, /*dump_panel=*/true});
    return memgrab::memgrab_main(argc, argv, port);
}
