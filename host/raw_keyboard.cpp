#include "host/raw_keyboard.h"

#include <unistd.h>

namespace host {

RawKeyboard::RawKeyboard() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSANOW rather than TCSAFLUSH: keys typed ahead are kept, as the
    // keyboard buffer kept them.
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

void RawKeyboard::restore() {
    if (!active_) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    active_ = false;
}

}  // namespace host
