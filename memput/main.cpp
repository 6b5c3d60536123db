#include <string>

#include "host/command_line.h"
#include "memput/memput.h"
#include "ports/interface.h"
#include "ports/port_options.h"
#include "simstack/open.h"

namespace {

const char* const HELP =
    "Usage: memput NAME\n"
    "Puts the dump file NAME.INT, made by memgrab, back into a Roland D-10/D-20.\n"
    "\n"
    "  NAME         the dump file: .INT is added when the name has no extension, and\n"
    "               the file's own name is upper-cased (directories stay as written)\n"
    "  -h, --help   show this help\n"
    "  --version    show the version\n"
    "\n"
    "The whole file is read and checked first: a file that is cut short or damaged\n"
    "is refused before anything is sent. Then prepare the synthesizer (unit 17) as\n"
    "the screen says and press a key. MPU_PORT chooses the MIDI interface (unset:\n"
    "the built-in simulated D-10).\n"
    "\n";

}  // namespace

int main(int argc, char** argv) {
    ports::PortOption port;
    argc =
        ports::take_port_and_standard_options("memput", argc, argv,
                                              std::string(HELP) + ports::PORT_OPTIONS_HELP +
                                                  host::exit_codes_help(host::EXIT_ROWS_INTERFACE),
                                              port);
    ports::host_start("memput", {simstack::open_simulated_interface, /*dump_panel=*/false});
    return memput::memput_main(argc, argv, port);
}
