// What each program calls first: Ctrl-C handling, and the MIDI interface
// chosen by MPU_PORT, opened when the driver first touches it.
//
//   MPU_PORT unset or "sim"  the built-in simulated D-10, fresh at each run
//   MPU_PORT=sim:PATH        the same, its memory and the interface's state
//                            kept in the file PATH across runs
//   MPU_SIM=SETTINGS         the simulated synthesizer's settings
#pragma once

#include <string>

#include "midi/machine.h"

namespace ports {

// What the host asks of the built-in simulated interface.
struct SimulatedRequest {
    const char* program;     // for its notes on standard error
    std::string state_path;  // empty: fresh at each run
    bool dump_panel;         // see HostOptions
};
using SimulatedOpener = midi::MachineServices* (*)(const SimulatedRequest& request);

struct HostOptions {
    // Opens the built-in simulated interface (the host layer knows no
    // simulator of its own); without one MPU_PORT must name a device.
    SimulatedOpener open_simulated = nullptr;
    // The simulated synthesizer's user follows a dump program's panel
    // instructions: with the "H-shake Dump" screen up, ENTER once the
    // computer waits for the dump.
    bool dump_panel = false;
    // What the program reports depends on what an earlier run left in the
    // synthesizer (memcomp, memread, memload): the built-in simulator's
    // note says that its memory starts fresh at each run, and how to keep it.
    bool memory_matters = false;
};

// `program` is the program's own name, for its messages.
void host_start(const char* program, const HostOptions& options);

// The simulator's note on standard error ("MIDI interface: simulated
// D-10"), when MPU_PORT names the simulator: the programs call it before
// their first screen text once the command line is taken, so that it never
// lands inside a line of the screen. Said once; a real interface is named
// only when it fails.
void host_note_interface();

// The note above, then the interface opened (no byte is exchanged): a
// program calls it before it asks anything of the user, so that an
// interface that cannot be opened is reported before the user sets up the
// synthesizer for nothing.
void host_open_interface();

// Before a program says the synthesizer answers nothing: a real interface
// that floods the program or has hung up fails here, in its own line with
// exit code 2, instead of being taken for a silent synthesizer. Nothing
// for the simulated one.
void host_check_interface_input();

// One line on standard error, "PROGRAM: WHAT: REASON", and exit code 2.
[[noreturn]] void host_fail(const char* what, const char* reason);

}  // namespace ports
