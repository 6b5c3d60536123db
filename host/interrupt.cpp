#include "host/interrupt.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "host/signals.h"

namespace host {

namespace {

volatile std::sig_atomic_t interrupt_flag = 0;
constexpr int MAX_CLEANUPS = 8;
void (*cleanups[MAX_CLEANUPS])() = {};
int cleanup_count = 0;

void note_on_stderr(const char* line) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", line);
}
void (*interrupt_note)(const char*) = note_on_stderr;

extern "C" void note_interrupt(int signal_number) {
    interrupt_flag = signal_number;
}

}  // namespace

void install_interrupt_handler() {
    catch_stop_requests(note_interrupt);
}

bool interrupt_requested() {
    return interrupt_flag != 0;
}

int interrupt_signal() {
    return interrupt_flag;
}

void set_interrupt_note(void (*note)(const char* line)) {
    interrupt_note = note;
}

void add_interrupt_cleanup(void (*cleanup)()) {
    if (cleanup_count < MAX_CLEANUPS) cleanups[cleanup_count++] = cleanup;
}

void check_interrupt() {
    // Once: a clean-up that meets a wait of its own does not start over.
    static bool ending = false;
    if (interrupt_flag == 0 || ending) return;
    ending = true;
    for (int i = cleanup_count - 1; i >= 0; --i) cleanups[i]();
    interrupt_note("interrupted");
    // std::exit closes every stream, the dump file among them, with what it
    // holds. The code is the shell's for the signal: 130 for Ctrl-C.
    std::exit(128 + interrupt_flag);
}

}  // namespace host
