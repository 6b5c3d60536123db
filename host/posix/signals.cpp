#include "host/signals.h"

#include <csignal>
#include <initializer_list>

namespace host {

void catch_stop_requests(void (*note)(int signal_number)) {
    struct sigaction action {};
    action.sa_handler = note;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a key read or a poll that waits returns with EINTR and
    // looks at the note.
    action.sa_flags = 0;
    // A closed terminal window (SIGHUP), or a pager the screen was piped to
    // that has quit (SIGPIPE), ends a backup like Ctrl-C, with the messages
    // taken written out, instead of dropping what the dump file's buffer
    // holds.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaction(signal_number, &action, nullptr);
}

}  // namespace host
