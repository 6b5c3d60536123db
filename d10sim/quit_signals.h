// The signals that end d10sim's run: SIGINT, SIGTERM and SIGHUP. They are
// blocked except while the loop sleeps, so none can slip in between a look
// at the note and the sleep.
#pragma once

#include <signal.h>

namespace d10sim {

// Installs the handlers, blocks the signals, ignores SIGPIPE; returns the
// mask to sleep with.
sigset_t take_quit_signals();
// The signal that asked for the end, or 0.
int quit_signal_number();
// A quit signal still pending after a sleep that ended without it (see
// quit_signals.cpp) is noted as if it had come.
void note_pending_quit_signal();

}  // namespace d10sim
