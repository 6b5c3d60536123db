#include "host/signals.h"

#include <windows.h>

#include <csignal>

namespace host {

namespace {

void (*stop_note)(int) = nullptr;

// Called on a thread of the system's own. Ctrl-C and Ctrl-Break are
// noted and the program goes on to its orderly end; a closed window or a
// log-off ends the process when this returns, so the note comes first and
// the handler waits a little for the program to finish its files.
BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            stop_note(SIGINT);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            stop_note(SIGTERM);
            Sleep(2000);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void catch_stop_requests(void (*note)(int signal_number)) {
    stop_note = note;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace host
