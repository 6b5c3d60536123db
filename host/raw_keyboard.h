// The keyboard one key at a time: while a guard lives, a terminal on
// standard input hands over each key without Enter and without echo. Output
// processing stays on (a line feed still reaches the screen as carriage
// return and line feed), and so do the signal keys, so that Ctrl-C still
// interrupts. Keys typed ahead are kept. On anything but a terminal the
// guard does nothing.
#pragma once

#include <termios.h>

namespace host {

class RawKeyboard {
  public:
    RawKeyboard();
    ~RawKeyboard() { restore(); }
    RawKeyboard(const RawKeyboard&) = delete;
    RawKeyboard& operator=(const RawKeyboard&) = delete;

    // The terminal is in key-at-a-time mode.
    bool active() const { return active_; }
    // Puts the terminal's settings back now (an interrupt's clean-up may);
    // the destructor then has nothing left to do.
    void restore();

  private:
    bool active_ = false;
    termios saved_{};
};

}  // namespace host
