// Ctrl-C. The handler only notes the signal; the places that wait (port
// accesses, key reads) look at the note and end the program in an orderly
// way, so that the terminal is restored and the dump file keeps what was
// written.
#pragma once

namespace host {

void install_interrupt_handler();
bool interrupt_requested();
// The signal noted, 0 when none.
int interrupt_signal();
// Ends the program with exit code 130 when Ctrl-C has been pressed.
void check_interrupt();
// Run before the program ends on an interrupt (restoring the terminal).
void add_interrupt_cleanup(void (*cleanup)());
// Writes the one line that says the program was interrupted (standard
// error unless the console puts it where it belongs on the screen).
void set_interrupt_note(void (*note)(const char* line));

}  // namespace host
