#include "host/terminal.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace host {

namespace {

int descriptor(StandardStream stream) {
    switch (stream) {
        case StandardStream::input:
            return STDIN_FILENO;
        case StandardStream::output:
            return STDOUT_FILENO;
        case StandardStream::error:
            break;
    }
    return STDERR_FILENO;
}

}  // namespace

bool is_terminal(StandardStream stream) {
    return isatty(descriptor(stream)) != 0;
}

bool same_terminal(StandardStream a, StandardStream b) {
    struct stat sa {};
    struct stat sb {};
    return is_terminal(a) && is_terminal(b) && fstat(descriptor(a), &sa) == 0 &&
           fstat(descriptor(b), &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

bool terminal_shows_interrupt_key() {
    termios settings{};
    if (tcgetattr(STDIN_FILENO, &settings) != 0 ||
        !same_terminal(StandardStream::input, StandardStream::output))
        return false;
    return (settings.c_lflag & ECHO) != 0 && (settings.c_lflag & ECHOCTL) != 0;
}

KeyRead read_input_byte(unsigned char& byte) {
    const ssize_t count = read(STDIN_FILENO, &byte, 1);
    if (count == 1) return KeyRead::key;
    return count < 0 && errno == EINTR ? KeyRead::interrupted : KeyRead::end;
}

struct RawKeyboard::Saved {
    termios settings{};
};

RawKeyboard::RawKeyboard() {
    termios saved{};
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) return;
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSANOW rather than TCSAFLUSH: keys typed ahead are kept, as the
    // keyboard buffer kept them.
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) saved_.reset(new Saved{saved});
}

RawKeyboard::~RawKeyboard() {
    restore();
}

void RawKeyboard::restore() {
    if (!saved_) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_->settings);
    saved_.reset();
}

}  // namespace host
