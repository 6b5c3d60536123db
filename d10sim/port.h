// d10sim's end of the cable: a pseudo-terminal of its own, a terminal
// device it was given, or a message port (JACK, the sequencer) read and
// written in d10sim's own thread.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "d10sim/options.h"
#include "host/catalog.h"
#include "ports/alsa_port.h"
#include "ports/device_link.h"
#include "ports/jack_port.h"
#include "ports/message_port.h"

namespace d10sim {

// The synthesizer's end of the cable: the master side of a new
// pseudo-terminal, or a terminal device it was given.
class Port {
  public:
    static Port pseudo_terminal() {
        const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0)
            fail(host::tool_text("cannot create a pseudo-terminal"), std::strerror(errno));
        const char* slave = ptsname(fd);
        if (slave == nullptr)
            fail(host::tool_text("cannot create a pseudo-terminal"), std::strerror(errno));
        Port port(fd, slave, true);
        // Settings made on the master side are the slave's: raw from the
        // start, whoever opens it.
        std::string note;
        if (!ports::make_midi_terminal(fd, note))
            fail(host::tool_text("cannot set up the pseudo-terminal"), std::strerror(errno));
        // Opened and closed once, the master shows a hang-up until a program
        // opens the slave: that is how d10sim sees a program come and go.
        const int once = open(slave, O_RDWR | O_NOCTTY);
        if (once >= 0) close(once);
        return port;
    }

    static Port device(const std::string& path) {
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            fail(host::formatted(host::tool_text("cannot open \"%s\""), path.c_str()),
                 std::strerror(errno));
        Port port(fd, path, false);
        if (isatty(fd)) {
            port.saved_ = termios{};
            std::string note;
            if (tcgetattr(fd, &*port.saved_) != 0 || !ports::make_midi_terminal(fd, note))
                fail(host::formatted(host::tool_text("cannot set up \"%s\""), path.c_str()),
                     std::strerror(errno));
            if (!note.empty())
                std::fprintf(stderr, "d10sim: \"%s\": %s\n", path.c_str(), note.c_str());
            tcflush(fd, TCIOFLUSH);
        }
        return port;
    }

    // A message port (a JACK client of d10sim's own, a sequencer port);
    // `word` is what MPU_PORT says to reach it.
    static Port of_messages(std::unique_ptr<ports::MessagePort> message_port,
                            const std::string& word) {
        Port port(-1, word, false);
        port.word_ = word;
        port.messages_ = std::move(message_port);
        return port;
    }

    static Port jack(const std::string& client_name) {
        std::string error;
        auto message_port = ports::open_jack_port(client_name, "", true, false, error);
        if (!message_port)
            fail(host::formatted(host::tool_text("cannot open JACK client \"%s\""),
                                 client_name.c_str()),
                 error);
        return of_messages(std::move(message_port), ports::JACK_PREFIX + client_name);
    }

    // An ALSA sequencer client NAME with the port NAME, which programs
    // reach as seq:NAME:0.
    static Port seq(const std::string& client_name) {
        std::string error;
        auto message_port = ports::open_seq_port(client_name, "", false, error);
        if (!message_port)
            fail(host::formatted(host::tool_text("cannot open ALSA sequencer client \"%s\""),
                                 client_name.c_str()),
                 error);
        return of_messages(std::move(message_port), ports::ALSA_SEQ_PREFIX + client_name + ":0");
    }

    Port(Port&& other) noexcept
        : fd_(other.fd_),
          name_(std::move(other.name_)),
          pseudo_(other.pseudo_),
          saved_(other.saved_),
          word_(std::move(other.word_)),
          messages_(std::move(other.messages_)),
          cutter_(other.cutter_),
          taken_(std::move(other.taken_)) {
        other.fd_ = -1;
    }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
    ~Port() {
        // What the synthesizer sent last still leaves.
        if (messages_) messages_->drain(1000);
        messages_.reset();
        if (fd_ < 0) return;
        if (saved_) tcsetattr(fd_, TCSANOW, &*saved_);
        close(fd_);
    }

    // What to wait on for the program's bytes.
    int fd() const { return messages_ ? messages_->wake_fd() : fd_; }
    // Bytes taken from a message port that read_bytes has not given yet:
    // the port's wake-up does not show them.
    bool input_pending() const { return !taken_.empty(); }
    const std::string& name() const { return name_; }
    bool pseudo() const { return pseudo_; }
    // What MPU_PORT says to reach the port, when d10sim made it; else empty.
    const std::string& word() const { return word_; }
    // Whether a program is there shows only when it comes: the
    // pseudo-terminal's slave opened, a JACK port connected, a subscriber
    // to the sequencer port.
    bool waits_for_program() const { return pseudo_ || messages_ != nullptr; }
    // No program has the pseudo-terminal's slave open, the JACK ports
    // connected or the sequencer port subscribed.
    bool hung_up() const {
        if (messages_) return !messages_->connected();
        pollfd entry{fd_, 0, 0};
        return poll(&entry, 1, 0) > 0 && (entry.revents & POLLHUP) != 0;
    }
    // What has arrived; 0 at the port's end; -1 with errno when it cannot
    // be read (EAGAIN: nothing has arrived).
    ssize_t read_bytes(std::uint8_t* buffer, std::size_t size) {
        if (messages_) {
            if (taken_.empty() && !messages_->take_input(taken_)) return 0;
            if (taken_.empty()) {
                errno = EAGAIN;
                return -1;
            }
            const std::size_t count = std::min(size, taken_.size());
            std::copy(taken_.begin(), taken_.begin() + static_cast<long>(count), buffer);
            taken_.erase(taken_.begin(), taken_.begin() + static_cast<long>(count));
            return static_cast<ssize_t>(count);
        }
        ssize_t count;
        do {
            count = read(fd_, buffer, size);
        } while (count < 0 && errno == EINTR);
        return count;
    }
    // A byte that finds no room (nobody reads the port) is lost, as on a
    // cable that nobody listens to.
    void write_bytes(const std::vector<std::uint8_t>& bytes) {
        if (messages_) {
            cutter_.take(bytes.data(), bytes.size(),
                         [this](const std::vector<std::uint8_t>& message) {
                             messages_->send_message(message.data(), message.size());
                         });
            return;
        }
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t written = write(fd_, bytes.data() + done, bytes.size() - done);
            if (written > 0)
                done += static_cast<std::size_t>(written);
            else if (written < 0 && errno == EINTR)
                continue;
            else
                return;
        }
    }

  private:
    Port(int fd, std::string name, bool pseudo)
        : fd_(fd), name_(std::move(name)), pseudo_(pseudo) {}

    int fd_;
    std::string name_;
    bool pseudo_;
    std::optional<termios> saved_;
    std::string word_;
    std::unique_ptr<ports::MessagePort> messages_;
    ports::MessageCutter cutter_;
    std::vector<std::uint8_t> taken_;
};

}  // namespace d10sim
