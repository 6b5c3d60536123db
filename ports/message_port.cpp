#include "ports/message_port.h"

#include "d10/message.h"

namespace ports {

namespace {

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

bool MessageCutter::in_exclusive() const {
    return !pending_.empty() && pending_.front() == d10::EXCLUSIVE;
}

int MessageCutter::take_byte(std::uint8_t byte, std::vector<std::uint8_t> (&done)[2]) {
    if (byte >= d10::FIRST_REAL_TIME) {
        done[0].assign(1, byte);
        return 1;
    }
    const bool exclusive = in_exclusive();
    if (byte == d10::END_OF_EXCLUSIVE && exclusive) {
        pending_.push_back(byte);
        done[0].swap(pending_);
        pending_.clear();
        return 1;
    }
    if (byte >= 0x80) {
        int count = 0;
        if (exclusive) done[count++].swap(pending_);
        pending_.assign(1, byte);
        running_status_ = byte < 0xF0 ? byte : 0;
        const int data = data_bytes_after(byte);
        expected_ = data < 0 ? 0 : static_cast<std::size_t>(data) + 1;
        if (data == 0) {
            done[count++].swap(pending_);
            pending_.clear();
        }
        return count;
    }
    if (exclusive) {
        pending_.push_back(byte);
        return 0;
    }
    if (pending_.empty()) {
        // A data byte under running status begins the next message; with
        // no status to run on it means nothing and is dropped.
        if (running_status_ == 0) return 0;
        pending_.assign(1, running_status_);
        expected_ = static_cast<std::size_t>(data_bytes_after(running_status_)) + 1;
    }
    pending_.push_back(byte);
    if (pending_.size() < expected_) return 0;
    done[0].swap(pending_);
    pending_.clear();
    return 1;
}

}  // namespace ports
