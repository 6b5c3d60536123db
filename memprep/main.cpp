#include <string>

#include "host/command_line.h"
#include "memprep/memprep.h"
#include "ports/interface.h"
#include "ports/port_options.h"
#include "simstack/open.h"

namespace {

const char* const HELP =
    "Usage: memprep SET.tmb|SET.ptc [uNN] [g]\n"
    "Writes a set file into a Roland D-10/D-20 and reads every record back to verify\n"
    "it, sending a record up to five times in all.\n"
    "\n"
    "  SET.tmb      a set of timbres, then tones; SET.ptc: patches, then tones (the\n"
    "               extension in any case)\n"
    "  uNN          the synthesizer's unit number, 17 to 32 (default 17)\n"
    "  g            start at once, without the summary screen and its Y/N question\n"
    "  -h, --help   show this help\n"
    "  --version    show the version\n"
    "\n"
    "The options are read when one or two words follow the set file. MPU_PORT\n"
    "chooses the MIDI interface (unset: the built-in simulated D-10).\n"
    "\n";

}  // namespace

int main(int argc, char** argv) {
    ports::PortOption port;
    argc = ports::take_port_and_standard_options(
        "memprep", argc, argv,
        std::string(HELP) + ports::PORT_OPTIONS_HELP +
            host::exit_codes_help(host::EXIT_ROWS_QUESTION | host::EXIT_ROWS_INTERFACE),
        port);
    ports::host_start("memprep", {simstack::open_simulated_interface, /*dump_panel=*/false});
    return memprep::memprep_main(argc, argv, port);
}
