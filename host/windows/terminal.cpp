#include "host/terminal.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <initializer_list>

#include "host/interrupt.h"

namespace host {

namespace {

DWORD handle_number(StandardStream stream) {
    switch (stream) {
        case StandardStream::input:
            return STD_INPUT_HANDLE;
        case StandardStream::output:
            return STD_OUTPUT_HANDLE;
        case StandardStream::error:
            break;
    }
    return STD_ERROR_HANDLE;
}

HANDLE handle_of(StandardStream stream) {
    return GetStdHandle(handle_number(stream));
}

// A console, not a file, a pipe or the NUL device (which _isatty takes for
// a character device too).
bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

// Binary standard streams, so that the screens' and files' bytes leave as
// they are (no CR before each line feed, no end at a 1AH byte), and the
// console interprets the screens' escape sequences. Done before main.
struct BinaryStreams {
    BinaryStreams() {
        _setmode(0, _O_BINARY);
        _setmode(1, _O_BINARY);
        _setmode(2, _O_BINARY);
        for (StandardStream stream : {StandardStream::output, StandardStream::error}) {
            const HANDLE handle = handle_of(stream);
            DWORD mode = 0;
            if (is_console(handle) && GetConsoleMode(handle, &mode))
                SetConsoleMode(handle,
                               mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        }
    }
};
const BinaryStreams binary_streams;

}  // namespace

bool is_terminal(StandardStream stream) {
    return is_console(handle_of(stream));
}

bool same_terminal(StandardStream a, StandardStream b) {
    // A process has one console: two streams that are consoles share it.
    return is_terminal(a) && is_terminal(b);
}

bool terminal_shows_interrupt_key() {
    // The console echoes ^C for Ctrl-C while a line is read with echo.
    DWORD mode = 0;
    return GetConsoleMode(handle_of(StandardStream::input), &mode) &&
           (mode & ENABLE_ECHO_INPUT) != 0 && is_terminal(StandardStream::output);
}

KeyRead read_input_byte(unsigned char& byte) {
    DWORD count = 0;
    const bool read = ReadFile(handle_of(StandardStream::input), &byte, 1, &count, nullptr);
    if (read && count == 1) return KeyRead::key;
    // Ctrl-C ends a console read with nothing: the note says why.
    return interrupt_requested() ? KeyRead::interrupted : KeyRead::end;
}

struct RawKeyboard::Saved {
    DWORD mode = 0;
};

RawKeyboard::RawKeyboard() {
    const HANDLE input = handle_of(StandardStream::input);
    DWORD saved = 0;
    if (!is_console(input) || !GetConsoleMode(input, &saved)) return;
    // Ctrl-C stays a signal (processed input); keys come one by one, unechoed.
    const DWORD raw = (saved & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) |
                      ENABLE_PROCESSED_INPUT;
    if (SetConsoleMode(input, raw)) saved_.reset(new Saved{saved});
}

RawKeyboard::~RawKeyboard() {
    restore();
}

void RawKeyboard::restore() {
    if (!saved_) return;
    SetConsoleMode(handle_of(StandardStream::input), saved_->mode);
    saved_.reset();
}

}  // namespace host
