// The system's ways of asking a program to stop: Ctrl-C, a request to
// end, a closed terminal window, a reader that has gone. host/interrupt.h
// notes them; host/posix/signals.cpp catches them on POSIX, another system
// in a file of its own beside it.
#pragma once

namespace host {

// From now on each such request calls `note` with its signal number
// (SIGINT for Ctrl-C, so that the exit code is 128 + it as a shell's), and
// a wait in the system that it breaks off returns (EINTR) instead of going
// on. `note` must be safe to call from a signal handler.
void catch_stop_requests(void (*note)(int signal_number));

}  // namespace host
