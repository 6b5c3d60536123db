// The GNU-style words that every program and tool of the suite takes
// before its own: --help (or -h) and --version print to standard output
// and end the program with 0 before anything else is done, so asking for
// help never touches the MIDI interface or a file. Any other word that
// begins with "-" is refused in one line on standard error with exit code
// 1 rather than taken for a name; "--" ends the options, the words behind
// it being taken as they stand (a file whose name begins with "-").
#pragma once

namespace host {

// The exit codes, as every --help lists them.
extern const char* const EXIT_CODES_HELP;

// Looks at every word; returns the argument count with "--" taken out of
// argv (the words behind it move up one place).
int take_standard_options(const char* program, int argc, char** argv, const char* help);

}  // namespace host
