// Ctrl-C. The handler only notes the signal; the places that wait (port
// accesses, key reads) look at the note and end the program in an orderly
// way, so that the terminal is restored and the dump file keeps what was
// written.
#pragma once

void install_interrupt_handler();
bool interrupt_requested();
// Ends the program with exit code 130 when Ctrl-C has been pressed.
void check_interrupt();
// Run before the program ends on an interrupt (restoring the terminal).
void add_interrupt_cleanup(void (*cleanup)());
