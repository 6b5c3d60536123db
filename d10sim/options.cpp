#include "d10sim/options.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/catalog.h"
#include "host/command_line.h"

namespace d10sim {

[[noreturn]] void fail(const std::string& what, const std::string& reason) {
    std::fflush(stdout);
    std::fprintf(stderr, "d10sim: %s: %s\n", what.c_str(), reason.c_str());
    std::exit(2);
}

namespace {

const char* const USAGE = host::translatable(
    "Usage: d10sim [OPTION]...\n"
    "A simulated Roland D-10 behind a pseudo-terminal, in real time at MIDI speed.\n"
    "Prints MPU_PORT=PATH; run memgrab, memput or memprep with that in the environment.\n"
    "\n"
    "  --state PATH         keep the memory in PATH (loaded at start, saved after\n"
    "                       writes and at the end; created when missing)\n"
    "  --port PATH          play on this terminal device instead of a new pseudo-terminal\n"
    "  --jack NAME          play as the JACK client NAME, ports NAME:in and NAME:out\n"
    "                       (prints MPU_PORT=jack:NAME)\n"
    "  --seq NAME           play as the ALSA sequencer client NAME with the port NAME\n"
    "                       (prints MPU_PORT=seq:NAME:0)\n"
    "  --settings TEXT      the simulated synthesizer's settings, as in MPU_SIM\n"
    "  --dump-after SECONDS start the handshake dump this long after the first program\n"
    "                       opens the port or connects to the JACK client or the\n"
    "                       sequencer port (with --port: after the start); only\n"
    "                       the first gets it: a later one waits for the d key\n"
    "  --no-active-sensing  send no active sensing (FE)\n"
    "  --quiet              print nothing but the MPU_PORT line\n"
    "  --stats              print what crossed the cable on standard error at the end\n"
    "  -h, --help           show this help\n"
    "  --version            show the version\n"
    "\n"
    "Keys: d or Enter starts the handshake dump (ENTER on the H-shake Dump screen),\n"
    "s shows the tones and patches held, q quits (so do Ctrl-C and SIGTERM).\n"
    "A port, state file or settings that cannot be used end d10sim with 2.\n"
    "\n");

enum Key { STATE, PORT, JACK, SEQ, SETTINGS, DUMP_AFTER, NO_ACTIVE_SENSING, QUIET, STATS };

bool parse_seconds(const std::string& text, std::uint64_t& duration_us) {
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (*end != '\0' || seconds > 86400) return false;
    duration_us = static_cast<std::uint64_t>(seconds * 1e6);
    return true;
}

}  // namespace

Options parse_options(int argc, char** argv) {
    Options options;
    const std::vector<std::string> operands = host::parse_options(
        "d10sim", argc, argv,
        {{"state", 0, "PATH", STATE},
         {"port", 0, "PATH", PORT},
         {"jack", 0, "NAME", JACK},
         {"seq", 0, "NAME", SEQ},
         {"settings", 0, "TEXT", SETTINGS},
         {"dump-after", 0, "SECONDS", DUMP_AFTER},
         {"no-active-sensing", 0, nullptr, NO_ACTIVE_SENSING},
         {"quiet", 0, nullptr, QUIET},
         {"stats", 0, nullptr, STATS}},
        host::tool_text(USAGE) +
            host::exit_codes_help(host::EXIT_ROWS_INTERFACE | host::EXIT_ROWS_QUIT),
        [&](int key, const std::string& value) -> std::string {
            switch (key) {
                case STATE:
                    options.state_path = value;
                    break;
                case PORT:
                    options.port_path = value;
                    break;
                case JACK:
                    if (value.empty()) return host::tool_text("--jack needs a client name");
                    options.jack_name = value;
                    break;
                case SEQ:
                    if (value.empty()) return host::tool_text("--seq needs a client name");
                    options.seq_name = value;
                    break;
                case SETTINGS:
                    options.settings = value;
                    break;
                case DUMP_AFTER: {
                    std::uint64_t duration_us = 0;
                    if (!parse_seconds(value, duration_us))
                        return host::formatted(
                            host::tool_text("--dump-after takes seconds, not \"%s\""),
                            value.c_str());
                    options.dump_after_us = duration_us;
                    break;
                }
                case NO_ACTIVE_SENSING:
                    options.active_sensing = false;
                    break;
                case QUIET:
                    options.quiet = true;
                    break;
                default:
                    options.stats = true;
                    break;
            }
            return "";
        });
    if (!operands.empty())
        host::refuse_command_line(
            "d10sim",
            host::formatted(host::tool_text("unexpected word \"%s\""), operands[0].c_str()));
    return options;
}

}  // namespace d10sim
