// The command line of every program of the suite, in one shape: GNU-style
// options read by getopt_long, --help (or -h) and --version on standard
// output ending the program with 0 before anything else is done (asking for
// help never touches the MIDI interface or a file), and every refusal in one
// line on standard error that names what was wrong and --help, exit code 1:
//
//   memcomp: unknown option "--frob" (memcomp --help lists the options)
//
// Options and operands may come in any order; "--" ends the options, the
// words behind it being taken as they stand (a file whose name begins with
// "-").
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace host {

// The exit codes of the whole suite. Each program's --help and man page
// show the rows that apply to it: the question row where the program may
// ask the user, the interface row where it talks to a synthesizer.
enum ExitRows : unsigned {
    EXIT_ROWS_FILES = 0,       // every program: 0 done, 1 failed, 128+N signals
    EXIT_ROWS_QUESTION = 1u,   // 0 also when the user declined at a question
    EXIT_ROWS_INTERFACE = 2u,  // 2 the MIDI interface could not be used
    EXIT_ROWS_QUIT = 4u,       // a program that runs until told to quit: 0, no 128+N
};
constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_INTERFACE = 2;

// "Exit codes:" and the rows that apply, as --help ends.
std::string exit_codes_help(unsigned rows);

// The exit table with every row and every clause, as the README shows it.
extern const char* const EXIT_CODES_HELP;

struct Option {
    const char* name;   // the long name, without "--"; nullptr for a letter alone
    char letter;        // a short form (-u), or 0 for none
    const char* value;  // what the value is called ("N"), or nullptr for a flag
    int key;            // handed to the taker
    // The value may be left out ("--backup" or "--backup=numbered", never
    // "--backup numbered"): the taker then gets an empty one.
    bool value_optional = false;
};

// Takes an option's value (an empty one for a flag); returns an empty text
// when it is taken, else the reason it is refused ("bad unit number ...").
using OptionTaker = std::function<std::string(int key, const std::string& value)>;

// Reads the options of argv with getopt_long; --help and --version are
// handled here. Returns the operands in their order. A refused option ends
// the program with its line and exit code 1.
std::vector<std::string> parse_options(const char* program, int argc, char** argv,
                                       const std::vector<Option>& options, const std::string& help,
                                       const OptionTaker& take);

// The refusal line: "PROGRAM: TEXT (PROGRAM --help lists the options)",
// and exit code 1.
[[noreturn]] void refuse_command_line(const char* program, const std::string& text);

// For the programs whose only options are --help and --version: returns
// the argument count with argv holding the program's name and the
// operands only.
int take_standard_options(const char* program, int argc, char** argv, const std::string& help);
// The same with options of the program's own.
int take_options(const char* program, int argc, char** argv, const std::vector<Option>& options,
                 const std::string& help, const OptionTaker& take);

// The suite's version, as --version prints it.
const char* suite_version();

}  // namespace host
