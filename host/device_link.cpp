#include "host/device_link.h"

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
#include "host/clock.h"
#include "host/device_text.h"
#include "host/host.h"
#include "host/interrupt.h"
#include "midi/mpu.h"

namespace host {

using namespace midi;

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
// Between messages one sleep covers several waits' time when nothing comes
// (it ends at once when a byte does): at first this long, so that a short
// count of waits ends about on time, and a quarter of the run's length so
// far once the program has waited longer, up to SLEEP_AHEAD_MAX_US. Every
// wake-up costs the system some 50 us of processor time: an idle program
// that waits for a synthesizer wakes about ten times a second, not a
// hundred or two thousand.
constexpr std::uint64_t SLEEP_AHEAD_US = 10000;
constexpr std::uint64_t SLEEP_AHEAD_MAX_US = 100000;
constexpr std::uint64_t SLEEP_AHEAD_SHARE = 4;
// Inside a message the bytes are taken every 2 ms or so, six at a time from
// a synthesizer that sends at full speed. Waking for each byte would cost
// several per cent of a processor; the price is up to 2 ms at the end of a
// message, about 2 % of a full-size one. A message that is as long as the
// one before it (the messages of a dump, the answers to a run of requests)
// is taken 10 ms at a time, and the last time when its F7 is due.
constexpr std::uint64_t IN_MESSAGE_BATCH_US = 2000;
constexpr std::uint64_t IN_MESSAGE_LONG_BATCH_US = 10000;
// Past the due time of a byte, for the lateness of the far end in handing it over.
constexpr std::uint64_t BYTE_DUE_MARGIN_US = 200;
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

bool parse_wait_budget(const char* wait_ms, WaitBudget& budget, std::string& error) {
    budget = WaitBudget{};
    if (wait_ms == nullptr || *wait_ms == '\0') return true;
    unsigned long value = 0;
    if (!parse_number(wait_ms, MAX_WAIT_MS, value) || value == 0) {
        error = "not a number of milliseconds from 1 to " + std::to_string(MAX_WAIT_MS) + ": " +
                quoted(wait_ms);
        return false;
    }
    budget.in_message_us = static_cast<std::uint32_t>(value * 1000);
    budget.between_messages_us = std::min(BETWEEN_MESSAGES_WAIT_US, budget.in_message_us);
    return true;
}

struct DeviceLink::SavedTerminal {
    termios settings;
};

DeviceLink::DeviceLink(std::string label, int fd, const WaitBudget& budget)
    : label_(std::move(label)), fd_(fd), budget_(budget) {
#ifdef __linux__
    prctl(PR_SET_TIMERSLACK, TIMER_SLACK_NS, 0, 0, 0);
#endif
    const int flags = fcntl(fd_, F_GETFL);
    if (flags < 0 || fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) fail(std::strerror(errno));
    if (!isatty(fd_)) return;
    termios saved{};
    if (tcgetattr(fd_, &saved) != 0) fail(std::strerror(errno));
    saved_terminal_ = std::make_unique<SavedTerminal>(SavedTerminal{saved});
    if (!make_midi_terminal(fd_, line_note_)) {
        const std::string what = "cannot set up MIDI interface " + label_;
        const int error = errno;
        close_device(false);
        host_fail(what.c_str(), std::strerror(error));
    }
    // Bytes that came before the program did are nobody's.
    tcflush(fd_, TCIOFLUSH);
}

DeviceLink::~DeviceLink() {
    close_device(true);
}

void DeviceLink::close_device(bool drain) {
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
    const std::string what = "MIDI interface " + label_ + " failed";
    close_device(false);
    host_fail(what.c_str(), reason);
}

void DeviceLink::port_access(bool idle_poll, bool in_message) {
    if (!idle_poll) {
        idle_reads_ = 0;
        sleep_at_read_ = 2;
        return;
    }
    // Most status reads end here: the driver makes MPU_POLL_LIMIT of them
    // for every wait.
    if (++idle_reads_ < sleep_at_read_) return;
    sleep_at_read_ = idle_reads_ + MPU_POLL_LIMIT;
    flush_output();
    const std::uint64_t now = monotonic_us();
    const bool live_message = in_message && now < last_input_us_ + budget_.in_message_us;
    if (idle_reads_ == 2) {
        // A run of waits begins. One that follows the last run right away,
        // with nothing for the program come in between (it sent its request
        // again), goes on on that run's beat: what the last run's sleep took
        // beyond its end is taken from this one, so that a program's
        // counted waits keep their length in time all together, however
        // the sleeps fell.
        const bool goes_on = beat_open_ && !live_message && now <= wait_end_us_ + sleep_ahead_us_;
        if (!goes_on) {
            run_start_us_ = now;
            wait_end_us_ = now;
        }
        beat_open_ = !live_message;
        // Such a run is most likely as long as the last (the same count of
        // waits for each try): a sleep ends when it would.
        expected_waits_ = goes_on ? run_waits_ : 0;
        run_waits_ = 0;
        run_beat_us_ = std::max(wait_end_us_, now - std::min(now, sleep_ahead_us_));
    }
    ++run_waits_;
    // At first no longer than a wait inside a message may last; a long run
    // sleeps longer, whatever that is.
    sleep_ahead_us_ = std::max(
        std::max<std::uint64_t>(std::min<std::uint64_t>(SLEEP_AHEAD_US, budget_.in_message_us),
                                budget_.between_messages_us),
        std::min(SLEEP_AHEAD_MAX_US, (now - run_start_us_) / SLEEP_AHEAD_SHARE));
    // The waits of a run end on a fixed beat, one wait's time apart, so that
    // the run lasts its count of waits whatever the system's lateness in
    // waking; a run that fell far behind (the process was stopped) goes on
    // from now.
    const std::uint64_t beat = std::max(wait_end_us_, now - std::min(now, sleep_ahead_us_));
    wait_end_us_ = beat + budget_.between_messages_us;
    // A message silent for its whole budget is broken: from then on its
    // waits are the ones between messages, sleeps of many waits included,
    // however long the program goes on waiting for its rest.
    if (live_message) {
        // Take the message's bytes a few at a time, as a USB interface hands
        // them over, rather than waking for each one.
        std::uint64_t batch_us = IN_MESSAGE_BATCH_US;
        if (message_bytes_ > 0 && message_bytes_ < last_message_bytes_)
            batch_us = std::min(
                IN_MESSAGE_LONG_BATCH_US,
                (last_message_bytes_ - message_bytes_) * d10::MIDI_BYTE_US + BYTE_DUE_MARGIN_US);
        sleep_until(last_input_us_ + std::min<std::uint64_t>(batch_us, budget_.in_message_us / 2));
        wait_for_input(std::max(wait_end_us_, last_input_us_ + budget_.in_message_us));
    } else if (wait_end_us_ > now) {
        // A byte ends the sleep at once; when none comes, the sleep covers
        // this wait and the ones that follow it in the run, which then end
        // without a look at the device: nothing came while it slept.
        std::uint64_t wake_us = beat + sleep_ahead_us_;
        const std::uint64_t expected_end_us =
            run_beat_us_ + expected_waits_ * budget_.between_messages_us;
        if (expected_waits_ >= run_waits_ && expected_end_us < wake_us) wake_us = expected_end_us;
        wait_for_input(wake_us);
    }
}

std::uint64_t DeviceLink::quiet_accesses(bool idle_poll, bool, std::uint64_t most) {
    if (input_taken_ != input_.size()) return 0;
    if (!idle_poll) {
        idle_reads_ = 0;
        sleep_at_read_ = 2;
        return most;
    }
    const std::uint64_t quiet = std::min(most, sleep_at_read_ - 1 - idle_reads_);
    idle_reads_ += quiet;
    return quiet;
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
    // Ctrl-C breaks the sleep; the model's next port access ends the program.
    while (!interrupt_requested()) {
        short revents = 0;
        const int ready = poll_device(fd_, POLLIN, deadline_us, revents);
        if (ready < 0 && errno != EINTR) fail(std::strerror(errno));
        if (ready > 0) {
            if (read_available()) return;
            if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) fail("device hung up");
        }
        if (ready == 0 || monotonic_us() >= deadline_us) return;
    }
}

bool DeviceLink::read_available() {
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
            last_input_us_ = monotonic_us();
            for (ssize_t i = 0; i < count; ++i) note_byte(buffer[i]);
            taken = true;
            check_arrival_rate(static_cast<std::size_t>(count));
            if (static_cast<std::size_t>(count) < std::min(room, sizeof buffer)) return true;
            continue;
        }
        // A terminal reads nothing at all only when it has been hung up:
        // with no input waiting a non-blocking read says EAGAIN.
        if (count == 0) fail("device hung up");
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return taken;
        fail(std::strerror(errno));
    }
}

void DeviceLink::note_byte(std::uint8_t byte) {
    // Real-time bytes come anywhere and never reach the computer: they
    // are news for nobody.
    if (byte >= 0xF8) return;
    beat_open_ = false;
    if (byte == 0xF0) {
        message_bytes_ = 1;
    } else if (message_bytes_ > 0) {
        ++message_bytes_;
        if (byte == 0xF7) last_message_bytes_ = message_bytes_;
        if (byte >= 0x80) message_bytes_ = 0;
    }
}

void DeviceLink::check_arrival_rate(std::size_t count) {
    // A leaky bucket: the bytes that came fill it, the time drains it at
    // twice what a cable carries.
    const std::uint64_t now = monotonic_us();
    const std::uint64_t drained = (now - std::min(now, excess_at_us_)) * FASTEST_DEVICE_BYTES_PER_S;
    excess_at_us_ = now;
    excess_ubytes_ = excess_ubytes_ > drained ? excess_ubytes_ - drained : 0;
    excess_ubytes_ += std::uint64_t{count} * 1000000;
    if (excess_ubytes_ > FASTEST_DEVICE_BURST_BYTES * 1000000)
        fail("bytes come far faster than a MIDI cable carries them: not a MIDI interface");
}

void DeviceLink::send(std::uint8_t byte) {
    output_.push_back(byte);
    if (output_.size() >= OUTPUT_CHUNK) flush_output();
}

void DeviceLink::flush_output() {
    if (output_.empty()) return;
    cable_clear_us_ =
        std::max(cable_clear_us_, monotonic_us()) + output_.size() * d10::MIDI_BYTE_US;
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
        if (now >= give_up_us) fail("it has taken no byte to send for 2 seconds");
        short revents = 0;
        if (poll_device(fd_, POLLOUT, give_up_us, revents) < 0) {
            if (errno != EINTR) fail(std::strerror(errno));
            check_interrupt();
            continue;
        }
        if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) fail("device hung up");
    }
    output_.clear();
}

bool DeviceLink::receive(std::uint8_t& byte) {
    if (input_taken_ == input_.size()) return false;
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
        const int ready = poll_device(fd_, POLLIN, deadline, revents);
        if (ready < 0 && errno != EINTR) fail(std::strerror(errno));
        if (ready > 0 && !read_available() && (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            fail("device hung up");
    }
}

}  // namespace host
