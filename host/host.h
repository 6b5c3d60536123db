// What each program calls first: Ctrl-C handling, and the MIDI interface
// chosen by MPU_PORT, opened when the driver first touches it.
//
//   MPU_PORT unset or "sim"  the built-in simulated D-10, fresh at each run
//   MPU_PORT=sim:PATH        the same, its memory and the interface's state
//                            kept in the file PATH across runs
//   MPU_SIM=SETTINGS         the simulated synthesizer's settings
#pragma once

// `program` is the program's own name; the simulated synthesizer's user
// follows that program's panel instructions (memgrab: start a dump).
void host_start(const char* program);

// The simulator's note on standard error ("MIDI interface: simulated
// D-10"), when MPU_PORT names the simulator: the programs call it before
// their first screen text once the command line is taken, so that it never
// lands inside a line of the screen. Said once; a real interface is named
// only when it fails.
void host_note_interface();

// One line on standard error, "PROGRAM: WHAT: REASON", and exit code 2.
[[noreturn]] void host_fail(const char* what, const char* reason);
