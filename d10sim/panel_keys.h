// d10sim's console as the panel's keys.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include "host/terminal.h"

namespace d10sim {

// The console as the panel: from a terminal, keys one at a time without
// echo (the signal keys stay, so Ctrl-C quits).
class PanelKeys {
  public:
    PanelKeys() {
        struct stat status {};
        if (fstat(STDIN_FILENO, &status) == 0)
            quit_at_end_ = S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
        terminal_ = isatty(STDIN_FILENO) != 0;
    }
    PanelKeys(const PanelKeys&) = delete;
    PanelKeys& operator=(const PanelKeys&) = delete;

    bool reading() const { return reading_; }
    bool terminal() const { return terminal_; }
    // At the end of the input: from a pipe d10sim ends with it (so it never
    // outlives whoever started it); from a file or /dev/null it goes on
    // until a signal.
    bool end_of_input() {
        reading_ = false;
        return quit_at_end_;
    }

  private:
    bool reading_ = true;
    bool terminal_ = false;
    bool quit_at_end_ = false;
    host::RawKeyboard keys_;
};

}  // namespace d10sim
