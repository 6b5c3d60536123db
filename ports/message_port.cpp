#include "ports/message_port.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include "d10/message.h"
#include "host/clock.h"

namespace ports {

using host::monotonic_us;

namespace {

// What the bridge holds from the port for a link that does not read, at
// most; more is a device far faster than a cable, which the link refuses.
constexpr std::size_t INPUT_HELD_MAX = 1 << 20;
// The longest the bridge goes on sending what it held once the link has
// closed its end: memput's last message, not waited for, still leaves.
constexpr std::uint64_t CLOSE_DRAIN_US = 2000000;

// The data bytes that follow a status byte, or -1 for an exclusive message.
int data_bytes_after(std::uint8_t status) {
    if (status == d10::EXCLUSIVE) return -1;
    if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 1 : 2;
    if (status == 0xF1 || status == 0xF3) return 1;
    if (status == 0xF2) return 2;
    return 0;
}

}  // namespace

std::uint64_t cable_time_us(std::size_t length) {
    return std::uint64_t{length} * d10::MIDI_BYTE_US;
}

bool MessageCutter::take(std::uint8_t byte, std::vector<std::uint8_t>& message) {
    if (byte >= d10::FIRST_REAL_TIME) {
        message.assign(1, byte);
        return true;
    }
    const bool exclusive = !pending_.empty() && pending_.front() == d10::EXCLUSIVE;
    if (byte == d10::END_OF_EXCLUSIVE && exclusive) {
        pending_.push_back(byte);
        message.swap(pending_);
        pending_.clear();
        return true;
    }
    if (byte >= 0x80) {
        // A status byte ends an exclusive message cut short: what came of
        // it goes out as it came, never with an F7 made up for it.
        const bool broken = exclusive;
        if (broken) message.swap(pending_);
        pending_.assign(1, byte);
        running_status_ = byte < 0xF0 ? byte : 0;
        const int data = data_bytes_after(byte);
        expected_ = data < 0 ? 0 : static_cast<std::size_t>(data) + 1;
        if (!broken && data == 0) {
            message.swap(pending_);
            pending_.clear();
            return true;
        }
        return broken;
    }
    if (exclusive) {
        pending_.push_back(byte);
        return false;
    }
    if (pending_.empty()) {
        // A data byte under running status begins the next message; with
        // no status to run on it means nothing and is dropped.
        if (running_status_ == 0) return false;
        pending_.assign(1, running_status_);
        expected_ = static_cast<std::size_t>(data_bytes_after(running_status_)) + 1;
    }
    pending_.push_back(byte);
    if (pending_.size() < expected_) return false;
    message.swap(pending_);
    pending_.clear();
    return true;
}

MessageBridge::MessageBridge(std::unique_ptr<MessagePort> port) : port_(std::move(port)) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) {
        reason_ = std::strerror(errno);
        return;
    }
    link_fd_ = ends[0];
    bridge_fd_ = ends[1];
    stop_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    thread_ = std::thread([this] { run(); });
}

MessageBridge::~MessageBridge() {
    if (link_fd_ >= 0) close(link_fd_);
    link_fd_ = -1;
    // The thread ends on its own once the link's end is closed and what it
    // held has gone; a link that never took its end has nothing to send.
    if (thread_.joinable()) thread_.join();
    if (bridge_fd_ >= 0) close(bridge_fd_);
    if (stop_fd_ >= 0) close(stop_fd_);
    port_.reset();
}

int MessageBridge::take_stream_fd() {
    const int fd = link_fd_;
    link_fd_ = -1;
    return fd;
}

void MessageBridge::stop() {
    stopping_ = true;
    const std::uint64_t one = 1;
    if (stop_fd_ >= 0 && write(stop_fd_, &one, sizeof one) < 0) {
        // The eventfd cannot be full after one write; nothing to do.
    }
}

std::string MessageBridge::gone_reason() const {
    std::lock_guard<std::mutex> hold(reason_lock_);
    return reason_;
}

void MessageBridge::run() {
    MessageCutter cutter;
    std::vector<std::uint8_t> message;
    std::deque<std::vector<std::uint8_t>> to_send;
    std::vector<std::uint8_t> to_link;
    std::uint64_t cable_free_us = 0;
    std::uint64_t link_closed_at_us = 0;
    bool link_open = true;
    auto gone = [&](const std::string& reason) {
        std::lock_guard<std::mutex> hold(reason_lock_);
        reason_ = reason;
    };
    while (!stopping_) {
        const std::uint64_t now = monotonic_us();
        // Whole messages leave one cable's time after another.
        while (!to_send.empty() && now >= cable_free_us) {
            const std::vector<std::uint8_t>& next = to_send.front();
            if (!port_->send_message(next.data(), next.size())) {
                gone(port_->gone_reason());
                shutdown(bridge_fd_, SHUT_RDWR);
                return;
            }
            cable_free_us = std::max(cable_free_us, now) + cable_time_us(next.size());
            to_send.pop_front();
        }
        if (!link_open && (to_send.empty() || now >= link_closed_at_us + CLOSE_DRAIN_US)) {
            port_->drain(1000);
            return;
        }
        pollfd entries[3] = {
            {bridge_fd_,
             static_cast<short>((link_open ? POLLIN : 0) | (to_link.empty() ? 0 : POLLOUT)), 0},
            {port_->wake_fd(), POLLIN, 0},
            {stop_fd_, POLLIN, 0},
        };
        // A message waiting for the cable leaves when it is due to the
        // microsecond, not at the next whole millisecond.
        const std::uint64_t wait_us = cable_free_us - std::min(cable_free_us, now);
        const timespec timeout{static_cast<time_t>(wait_us / 1000000),
                               static_cast<long>(wait_us % 1000000 * 1000)};
        if (ppoll(entries, 3, to_send.empty() ? nullptr : &timeout, nullptr) < 0 &&
            errno != EINTR) {
            gone(std::strerror(errno));
            return;
        }
        if ((entries[1].revents & POLLIN) != 0) {
            const std::size_t before = to_link.size();
            if (!port_->take_input(to_link)) {
                gone(port_->gone_reason());
                shutdown(bridge_fd_, SHUT_RDWR);
                return;
            }
            if (to_link.size() > INPUT_HELD_MAX) to_link.resize(std::max(before, INPUT_HELD_MAX));
        }
        if (!to_link.empty() && link_open) {
            const ssize_t written = send(bridge_fd_, to_link.data(), to_link.size(), MSG_NOSIGNAL);
            if (written > 0) to_link.erase(to_link.begin(), to_link.begin() + written);
        }
        if (link_open && (entries[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            std::uint8_t buffer[4096];
            const ssize_t count = recv(bridge_fd_, buffer, sizeof buffer, 0);
            if (count > 0) {
                for (ssize_t i = 0; i < count; ++i) {
                    if (!cutter.take(buffer[i], message)) continue;
                    // A real-time byte goes out at once, ahead of messages
                    // waiting for the cable: on a cable it would cut in.
                    if (message.size() == 1 && message[0] >= d10::FIRST_REAL_TIME) {
                        if (!port_->send_message(message.data(), 1)) {
                            gone(port_->gone_reason());
                            shutdown(bridge_fd_, SHUT_RDWR);
                            return;
                        }
                        cable_free_us = std::max(cable_free_us, monotonic_us()) + cable_time_us(1);
                    } else {
                        to_send.push_back(message);
                    }
                }
            } else if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                link_open = false;
                link_closed_at_us = monotonic_us();
                to_link.clear();
            }
        }
    }
}

}  // namespace ports
