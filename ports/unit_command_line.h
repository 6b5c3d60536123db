// The command line of the programs that read back by data request: the
// unit number, memread's --verify, memcomp's --only, and one file name, read
// by the suite's option reader (--help, --version and every refusal as for
// every program).
#pragma once

#include <optional>
#include <string>

#include "d10/selection.h"
#include "ports/port_options.h"

namespace ports {

struct CommandLine {
    int unit = 17;
    bool verify = false;  // memread only
    bool json = false;    // the result as one JSON object on standard output
    // --only: the part of the file to take, as the user wrote it (memcomp).
    std::optional<std::string> only;
    std::string name;
    PortOption port;  // --port
};

// The extra options a program of these takes.
enum CommandLineExtras : unsigned {
    WITH_VERIFY = 1u,  // --verify
    WITH_ONLY = 2u,    // --only SELECTION
};

// The value of --unit: empty when it is a unit number, 17 to 32, else the
// reason it is refused.
std::string take_unit(const std::string& value, int& unit);

// The value of --only, memcomp's and memload's: empty when it is a
// selection d10::Selection reads (taken into `only`), else the reason it is
// refused.
std::string take_only(const std::string& value, std::optional<std::string>& only);

// `extras`: the CommandLineExtras known. A refused command line ends the
// program with its line and exit code 1.
CommandLine parse_command_line(const char* program, int argc, char** argv, unsigned extras,
                               const std::string& help);

}  // namespace ports
