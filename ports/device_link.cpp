#include "ports/device_link.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "d10/message.h"
#include "host/catalog.h"
#include "host/clock.h"
#include "host/interrupt.h"
#include "midi/mpu.h"
#include "ports/device_text.h"
#include "ports/interface.h"

namespace ports {

using namespace midi;
using host::check_interrupt;
using host::formatted;
using host::interrupt_requested;
using host::monotonic_us;
using host::tool_text;

namespace {

// What one read takes from the device at most; a USB interface hands over
// a few bytes at a time, a pseudo-terminal what has been written.
constexpr std::size_t READ_CHUNK = 4096;
// Written at once when this much is held, whether or not the program waits.
constexpr std::size_t OUTPUT_CHUNK = 1024;
constexpr std::uint32_t CLOSE_DRAIN_MS = 1000;
// The longest a device may take no byte to send (its buffer full) before it
// counts as failed: a real one empties its buffer at cable speed.
constexpr std::uint32_t WRITE_STALL_MS = 2000;
// The system may let a sleep run on by its timer slack (50 us by default),
// a tenth of a wait between messages; a few microseconds keep the waits'
// lengths as stated.
constexpr unsigned long TIMER_SLACK_NS = 5000;

timespec timespec_for_us(std::uint64_t duration_us) {
    timespec span{};
    span.tv_sec = static_cast<time_t>(duration_us / 1000000);
    span.tv_nsec = static_cast<long>(duration_us % 1000000 * 1000);
    return span;
}

// Sleeps in the system until the device has something or the time is up.
// Returns ppoll's result; the caller looks at errno (EINTR: a signal).
int poll_device(int fd, short events, std::uint64_t deadline_us, short& revents) {
    const std::uint64_t now = monotonic_us();
    const timespec timeout = timespec_for_us(deadline_us > now ? deadline_us - now : 0);
    pollfd entry{fd, events, 0};
    const int result = ppoll(&entry, 1, &timeout, nullptr);
    revents = entry.revents;
    return result;
}

}  // namespace

struct DeviceLink::SavedTerminal {
    termios settings;
};

DeviceLink::DeviceLink(std::string label, int fd, const WaitBudget& budget)
    : label_(std::move(label)), fd_(fd), planner_(clock_, budget), arrival_bound_(clock_) {
#ifdef __linux__
    prctl(PR_SET_TIMERSLACK, TIMER_SLACK_NS, 0, 0, 0);
#endif
}

DeviceLink::DeviceLink(std::string label, std::unique_ptr<MessagePort> port,
                       const WaitBudget& budget)
    : label_(std::move(label)),
      fd_(-1),
      port_(std::move(port)),
      // The port hands over the longest message of the synthesizer only
      // once it has crossed, and late by its own lateness.
      planner_(clock_, budget,
               cable_time_us(d10::DATA_MESSAGE_OVERHEAD + d10::MAX_DATA_BYTES) +
                   port_->delivery_latency_us()),
      arrival_bound_(clock_) {
#ifdef __linux__
    prctl(PR_SET_TIMERSLACK, TIMER_SLACK_NS, 0, 0, 0);
#endif
}

bool DeviceLink::set_up(std::string& reason) {
    if (port_) return true;
    const int flags = fcntl(fd_, F_GETFL);
    if (flags < 0 || fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (!isatty(fd_)) return true;
    termios saved{};
    if (tcgetattr(fd_, &saved) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    saved_terminal_ = std::make_unique<SavedTerminal>(SavedTerminal{saved});
    if (!make_midi_terminal(fd_, line_note_)) {
        reason = std::strerror(errno);
        close_device(false);
        return false;
    }
    // Bytes that came before the program did are nobody's.
    tcflush(fd_, TCIOFLUSH);
    return true;
}

int DeviceLink::input_fd() const {
    return port_ ? port_->wake_fd() : fd_;
}

DeviceLink::~DeviceLink() {
    close_device(true);
}

void DeviceLink::close_device(bool drain) {
    if (port_) {
        // What the model wrote last (memput's last message, not waited
        // for) still leaves, unless the program ends at once.
        if (drain && send_to_port()) port_->drain(CLOSE_DRAIN_MS);
        output_.clear();
        port_.reset();
        return;
    }
    if (fd_ < 0) return;
    if (drain && !output_.empty()) {
        const std::uint64_t deadline = monotonic_us() + std::uint64_t{CLOSE_DRAIN_MS} * 1000;
        std::size_t done = 0;
        while (done < output_.size() && monotonic_us() < deadline) {
            const ssize_t written = write(fd_, output_.data() + done, output_.size() - done);
            if (written > 0) {
                done += static_cast<std::size_t>(written);
                continue;
            }
            if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
            short revents = 0;
            poll_device(fd_, POLLOUT, deadline, revents);
            if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
        }
    }
    output_.clear();
    // The saved settings may have another speed: bytes still in the
    // driver's buffer or the UART (memput's last sending, not waited for)
    // would go out at it, garbled. A drain cut short (Ctrl-C) puts them
    // back all the same.
    if (saved_terminal_ && (!drain || tcsetattr(fd_, TCSADRAIN, &saved_terminal_->settings) != 0))
        tcsetattr(fd_, TCSANOW, &saved_terminal_->settings);
    close(fd_);
    fd_ = -1;
}

void DeviceLink::fail(const char* reason) {
    const std::string what = formatted(tool_text("MIDI interface %s failed"), label_.c_str());
    // A message port says itself why it went away.
    const std::string port_reason = port_ ? port_->gone_reason() : "";
    if (!port_reason.empty()) reason = port_reason.c_str();
    close_device(false);
    interface_failed(what.c_str(), reason);
}

void DeviceLink::port_access(bool idle_poll, bool in_message) {
    if (!planner_.sleeps_at(idle_poll)) return;
    flush_output();
    const WaitPlan plan = planner_.plan(in_message);
    if (plan.sleep_until_us != 0) sleep_until(plan.sleep_until_us);
    if (plan.wait_until_us != 0) wait_for_input(plan.wait_until_us);
}

std::uint64_t DeviceLink::quiet_accesses(bool idle_poll, bool, std::uint64_t most) {
    if (input_taken_ != input_.size() && !planner_.input_held()) return 0;
    return planner_.quiet_reads(idle_poll, most);
}

void DeviceLink::sleep_until(std::uint64_t until_us) {
    while (!interrupt_requested()) {
        const std::uint64_t now = monotonic_us();
        if (now >= until_us) return;
        const timespec timeout = timespec_for_us(until_us - now);
        ppoll(nullptr, 0, &timeout, nullptr);
    }
}

void DeviceLink::wait_for_input(std::uint64_t deadline_us) {
    // Bytes the port gave that found no room wait for none.
    if (port_ && !port_input_.empty() && take_from_port()) return;
    // Ctrl-C breaks the sleep; the model's next port access ends the program.
    while (!interrupt_requested()) {
        short revents = 0;
        const int ready = poll_device(input_fd(), POLLIN, deadline_us, revents);
        if (ready < 0 && errno != EINTR) fail(std::strerror(errno));
        if (ready > 0) {
            if (read_available()) return;
            if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) fail(tool_text("device hung up"));
        }
        if (ready == 0 || monotonic_us() >= deadline_us) return;
    }
}

bool DeviceLink::take_from_port() {
    const std::size_t before = port_input_.size();
    if (!port_->take_input(port_input_)) fail(port_->gone_reason().c_str());
    if (port_input_.size() > PORT_INPUT_HELD_MAX)
        port_input_.resize(std::max(before, PORT_INPUT_HELD_MAX));
    const std::size_t came = port_input_.size() - before;
    if (came > 0 && !arrival_bound_.take(came))
        fail(tool_text(
            "bytes come far faster than a MIDI cable carries them: not a MIDI interface"));
    const std::size_t room = DEVICE_INPUT_CAPACITY - (input_.size() - input_taken_);
    const std::size_t count = std::min(room, port_input_.size());
    if (count == 0) return false;
    if (input_taken_ != 0) {
        input_.erase(input_.begin(), input_.begin() + static_cast<long>(input_taken_));
        input_taken_ = 0;
    }
    input_.insert(input_.end(), port_input_.begin(),
                  port_input_.begin() + static_cast<long>(count));
    port_input_.erase(port_input_.begin(), port_input_.begin() + static_cast<long>(count));
    // On a cable the last of them would have come about now, the first
    // their cable time before, and earlier by the port's own lateness.
    const std::uint64_t now = clock_.now_us();
    const std::uint64_t early = cable_time_us(count) + port_->delivery_latency_us();
    planner_.whole_bytes_arrived(input_.data() + input_.size() - count, count,
                                 now - std::min(now, early));
    return true;
}

bool DeviceLink::read_available() {
    if (port_) return take_from_port();
    bool taken = false;
    for (;;) {
        // A full buffer takes nothing more until the model has taken its
        // bytes; what the device sends meanwhile waits in the system.
        const std::size_t room = DEVICE_INPUT_CAPACITY - (input_.size() - input_taken_);
        if (room == 0) return true;
        std::uint8_t buffer[READ_CHUNK];
        const ssize_t count = read(fd_, buffer, std::min(room, sizeof buffer));
        if (count > 0) {
            if (input_taken_ != 0) {
                input_.erase(input_.begin(), input_.begin() + static_cast<long>(input_taken_));
                input_taken_ = 0;
            }
            input_.insert(input_.end(), buffer, buffer + count);
            planner_.bytes_arrived(buffer, static_cast<std::size_t>(count));
            taken = true;
            if (!arrival_bound_.take(static_cast<std::size_t>(count)))
                fail(tool_text(
                    "bytes come far faster than a MIDI cable carries them: not a MIDI interface"));
            if (static_cast<std::size_t>(count) < std::min(room, sizeof buffer)) return true;
            continue;
        }
        // A terminal reads nothing at all only when it has been hung up:
        // with no input waiting a non-blocking read says EAGAIN.
        if (count == 0) fail(tool_text("device hung up"));
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return taken;
        fail(std::strerror(errno));
    }
}

void DeviceLink::check_input(std::uint32_t ms) {
    const std::uint64_t deadline_us = monotonic_us() + std::uint64_t{ms} * 1000;
    while (!interrupt_requested() && monotonic_us() < deadline_us) {
        short revents = 0;
        const int ready = poll_device(input_fd(), POLLIN, deadline_us, revents);
        if (ready < 0 && errno != EINTR) fail(std::strerror(errno));
        if (ready <= 0) continue;
        if (port_) {
            // Passed over: the program has given up on an answer.
            take_from_port();
            input_.clear();
            input_taken_ = 0;
            continue;
        }
        std::uint8_t buffer[READ_CHUNK];
        const ssize_t count = read(fd_, buffer, sizeof buffer);
        if (count > 0 && !arrival_bound_.take(static_cast<std::size_t>(count)))
            fail(tool_text(
                "bytes come far faster than a MIDI cable carries them: not a MIDI interface"));
        if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK &&
                           (revents & (POLLERR | POLLHUP)) != 0))
            fail(tool_text("device hung up"));
    }
}

void DeviceLink::send(std::uint8_t byte) {
    output_.push_back(byte);
    if (output_.size() >= OUTPUT_CHUNK) flush_output();
}

bool DeviceLink::send_to_port() {
    bool sent = true;
    cutter_.take(output_.data(), output_.size(), [&](const std::vector<std::uint8_t>& message) {
        if (sent) sent = port_->send_message(message.data(), message.size());
    });
    output_.clear();
    return sent;
}

void DeviceLink::flush_output() {
    if (output_.empty()) return;
    cable_clear_us_ =
        std::max(cable_clear_us_, monotonic_us()) + output_.size() * d10::MIDI_BYTE_US;
    if (port_) {
        if (!send_to_port()) fail(port_->gone_reason().c_str());
        return;
    }
    std::size_t done = 0;
    std::uint64_t stalled_since_us = 0;
    while (done < output_.size()) {
        const ssize_t written = write(fd_, output_.data() + done, output_.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            stalled_since_us = 0;
            continue;
        }
        if (written < 0 && errno == EINTR) {
            check_interrupt();
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) fail(std::strerror(errno));
        // The device's buffer is full: sleep until it has room again. A
        // cable takes a byte every 320 µs, so a device that has taken none
        // for seconds takes none at all (a hung interface, a FIFO kept full
        // from its other side): waiting on would hang the program.
        const std::uint64_t now = monotonic_us();
        if (stalled_since_us == 0) stalled_since_us = now;
        const std::uint64_t give_up_us = stalled_since_us + std::uint64_t{WRITE_STALL_MS} * 1000;
        if (now >= give_up_us) fail(tool_text("it has taken no byte to send for 2 seconds"));
        short revents = 0;
        if (poll_device(fd_, POLLOUT, give_up_us, revents) < 0) {
            if (errno != EINTR) fail(std::strerror(errno));
            check_interrupt();
            continue;
        }
        if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) fail(tool_text("device hung up"));
    }
    output_.clear();
}

bool DeviceLink::receive(std::uint8_t& byte) {
    if (input_taken_ == input_.size() || planner_.input_held()) return false;
    byte = input_[input_taken_++];
    if (input_taken_ == input_.size()) {
        input_.clear();
        input_taken_ = 0;
    }
    return true;
}

void DeviceLink::pause_us(std::uint32_t duration_us) {
    flush_output();
    // On the original machine the interface took each byte only as the
    // cable could carry it, so the program's pause began once its message
    // had all but gone out: memprep's short delay lies between its DT1 and
    // the RQ1 behind it on the cable. Here the system takes the message at
    // once, so the pause begins when it has had time to cross. The device's
    // bytes keep coming in meanwhile.
    const std::uint64_t deadline = std::max(monotonic_us(), cable_clear_us_) + duration_us;
    while (!interrupt_requested() && monotonic_us() < deadline) {
        // A full buffer takes nothing until the model has taken from it:
        // the device's bytes wait in the system meanwhile.
        if (input_.size() - input_taken_ >= DEVICE_INPUT_CAPACITY) {
            sleep_until(deadline);
            break;
        }
        short revents = 0;
        const int ready = poll_device(input_fd(), POLLIN, deadline, revents);
        if (ready < 0 && errno != EINTR) fail(std::strerror(errno));
        if (ready > 0 && !read_available() && (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            fail(tool_text("device hung up"));
    }
}

}  // namespace ports
