// The console's terminal, the one place that asks the system about it:
// whether a standard stream is a terminal, one key at a time, the key's
// byte. host/posix/terminal.cpp answers for POSIX terminals; another system
// answers in a file of its own beside it.
#pragma once

#include <memory>

namespace host {

enum class StandardStream { input, output, error };

bool is_terminal(StandardStream stream);
// Both streams are terminals and the same one (standard error shares the
// screen with standard output).
bool same_terminal(StandardStream a, StandardStream b);
// Ctrl-C leaves ^C on the screen where the cursor stood: the terminal
// echoes the keys and shows control keys so.
bool terminal_shows_interrupt_key();

enum class KeyRead {
    key,          // `byte` holds it
    end,          // the end of the input, or a read error
    interrupted,  // a signal broke off the wait: look at the note and wait again
};
// One byte of standard input, waiting for it.
KeyRead read_input_byte(unsigned char& byte);

// The keyboard one key at a time: while a guard lives, a terminal on
// standard input hands over each key without Enter and without echo. Output
// processing stays on (a line feed still reaches the screen as carriage
// return and line feed), and so do the signal keys, so that Ctrl-C still
// interrupts. Keys typed ahead are kept. On anything but a terminal the
// guard does nothing.
class RawKeyboard {
  public:
    RawKeyboard();
    ~RawKeyboard();
    RawKeyboard(const RawKeyboard&) = delete;
    RawKeyboard& operator=(const RawKeyboard&) = delete;

    // The terminal is in key-at-a-time mode.
    bool active() const { return saved_ != nullptr; }
    // Puts the terminal's settings back now (an interrupt's clean-up may);
    // the destructor then has nothing left to do.
    void restore();

  private:
    struct Saved;  // the terminal's settings before, as the system keeps them
    std::unique_ptr<Saved> saved_;
};

}  // namespace host
