#include "host/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {

#ifndef D10_VERSION
#define D10_VERSION "unknown"
#endif

const char* const EXIT_CODES_HELP =
    "Exit codes:\n"
    "  0        the job was done, or the user declined at a question\n"
    "  1        the job failed (a file error, a transfer that failed, a record that\n"
    "           did not verify, a refused dump file) or the command line was refused\n"
    "  2        the MIDI interface or the simulator's state could not be used\n"
    "  128+N    ended by signal N: 130 Ctrl-C, 143 SIGTERM, 129 terminal closed,\n"
    "           141 output piped to a reader that has quit\n";

int take_standard_options(const char* program, int argc, char** argv, const char* help) {
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (std::strcmp(word, "--") == 0) {
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            argv[argc - 1] = nullptr;
            return argc - 1;
        }
        if (word[0] != '-') continue;
        if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
            std::fputs(help, stdout);
            std::exit(std::fflush(stdout) == 0 ? 0 : 1);
        }
        if (std::strcmp(word, "--version") == 0) {
            std::printf("%s %s\n", program, D10_VERSION);
            std::exit(std::fflush(stdout) == 0 ? 0 : 1);
        }
        std::fprintf(stderr, "%s: unknown option \"%s\" (%s --help lists the options)\n", program,
                     word, program);
        std::exit(1);
    }
    return argc;
}

}  // namespace host
