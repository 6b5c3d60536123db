#include "d10sim/quit_signals.h"

#include <initializer_list>

namespace d10sim {

namespace {

volatile sig_atomic_t quit_signal = 0;
extern "C" void note_quit_signal(int signal_number) {
    quit_signal = signal_number;
}

}  // namespace

// SIGINT, SIGTERM and SIGHUP end the run, with the memory saved. They are
// blocked except while the loop sleeps, so none can slip in between a look
// at the note and the sleep.
sigset_t take_quit_signals() {
    struct sigaction action {};
    action.sa_handler = note_quit_signal;
    sigemptyset(&action.sa_mask);
    sigset_t quit_set;
    sigemptyset(&quit_set);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal_number, &action, nullptr);
        sigaddset(&quit_set, signal_number);
    }
    signal(SIGPIPE, SIG_IGN);
    sigset_t sleep_mask;
    sigprocmask(SIG_BLOCK, &quit_set, &sleep_mask);
    return sleep_mask;
}

// A quit signal that came while the loop was not asleep waits, blocked,
// until ppoll sleeps; a port or an input that is always readable never
// lets it sleep, and ppoll then returns with the signal still blocked. It
// is taken from the pending set instead, so that it ends the run at once.
void note_pending_quit_signal() {
    sigset_t pending;
    if (sigpending(&pending) != 0) return;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        if (sigismember(&pending, signal_number) == 1) quit_signal = signal_number;
}

int quit_signal_number() {
    return quit_signal;
}

}  // namespace d10sim
