// What each program calls first: Ctrl-C handling, and the MIDI interface
// that --port or MPU_PORT chooses (ports/port_choice.h), opened when the
// program asks for it.
//
//   MPU_SIM=SETTINGS         the simulated synthesizer's settings
//   MPU_WAIT_MS=N            the longest wait inside a message (device_link.h)
#pragma once

#include <string>

#include "midi/machine.h"
#include "ports/port_options.h"

namespace ports {

// Why the interface could not be opened: "PROGRAM: WHAT: REASON" is its
// line on standard error.
struct InterfaceFailure {
    std::string what;
    std::string reason;
};

// What the host asks of the built-in simulated interface.
struct SimulatedRequest {
    const char* program;     // for its notes on standard error
    std::string state_path;  // empty: fresh at each run
    bool dump_panel;         // see HostOptions
};
// The simulated interface, or nullptr with the failure.
using SimulatedOpener = midi::MachineServices* (*)(const SimulatedRequest& request,
                                                   InterfaceFailure& failure);

struct HostOptions {
    // Opens the built-in simulated interface (the host layer knows no
    // simulator of its own); without one the port must name a device.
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

// Opens the interface `port` chooses (its --port, else MPU_PORT) and makes
// it the driver's (no byte is exchanged), unless the driver has one already
// (a test's, or one opened before): a program calls it before it asks
// anything of the user, so that an interface that cannot be opened is
// reported before the user sets up the synthesizer for nothing. The
// simulator's note goes to standard error first ("MIDI interface: simulated
// D-10"), before any screen text; a real interface is named only when it
// fails. False with the failure, which the program reports
// (report_interface_failure) and ends with.
bool host_open_interface(const PortOption& port, InterfaceFailure& failure);

// The failure's line on standard error; the suite's exit code for it, 2.
int report_interface_failure(const InterfaceFailure& failure);

// Before a program says the synthesizer answers nothing: a real interface
// that floods the program or has hung up fails here, in its own line with
// exit code 2, instead of being taken for a silent synthesizer. Nothing
// for the simulated one.
void host_check_interface_input();

// An interface that fails while the program talks to it: its line on
// standard error and exit code 2. The driver's waits have no way out but a
// byte (the designed programs wait for one as long as it takes), so this is
// where a run ends when the device or port behind them goes away.
[[noreturn]] void interface_failed(const char* what, const char* reason);

}  // namespace ports
