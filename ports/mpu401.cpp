#include "ports/mpu401.h"

#include <algorithm>

#include "host/interrupt.h"
#include "midi/exclusive.h"
#include "midi/mpu.h"

namespace ports {

using namespace midi;
using host::check_interrupt;

namespace {
bool is_real_time(std::uint8_t byte) {
    return byte >= d10::FIRST_REAL_TIME;
}
bool is_status(std::uint8_t byte) {
    return byte >= 0x80;
}

const Mpu401* last_opened = nullptr;

// How many of the messages sent are remembered, and the longest: a request
// comes back before the next one goes out, a DT1 of 256 bytes is 266.
constexpr std::size_t SENT_REMEMBERED = 4;
constexpr std::size_t LONGEST_REMEMBERED = 512;
}  // namespace

MidiInHeard midi_in_heard() {
    return last_opened ? last_opened->heard() : MidiInHeard::nothing;
}

bool own_requests_came_back() {
    return last_opened != nullptr && last_opened->own_request_came_back();
}

MidiInHeard Mpu401::heard() const {
    if (bytes_in_ == 0) return MidiInHeard::nothing;
    if (bytes_in_ == active_sensing_in_) return MidiInHeard::active_sensing_only;
    // A message still coming in counts with the ones that came back before.
    const std::uint64_t other =
        bytes_in_ - active_sensing_in_ - own_messages_in_ - own_or_answer_in_;
    return own_messages_in_ > 0 && other <= coming_.size() ? MidiInHeard::own_messages_only
                                                           : MidiInHeard::other;
}

Mpu401::Mpu401(MidiLink& link, const InterfaceState& start)
    : link_(link), thru_on_(start.thru_on), exclusive_to_host_(start.exclusive_to_host) {
    last_opened = this;
}

Mpu401::~Mpu401() {
    if (last_opened == this) last_opened = nullptr;
}

void Mpu401::step(bool idle_poll) {
    // Every wait of the programs passes through here, so Ctrl-C ends any of them.
    check_interrupt();
    link_.port_access(idle_poll, host_in_message_);
    if (tx_full_ && link_.can_send()) {
        link_.send(tx_byte_);
        tx_full_ = false;
    }
    take_input();
}

void Mpu401::take_input() {
    std::uint8_t byte;
    while (link_.receive(byte)) {
        ++bytes_in_;
        if (byte == d10::ACTIVE_SENSING) ++active_sensing_in_;
        note_received(byte);
        // The timing clock and active sensing never reach the computer:
        // nothing in the programs could take them inside a message.
        if (is_real_time(byte)) continue;
        if (byte == d10::EXCLUSIVE) {
            dropping_exclusive_ = !exclusive_to_host_;
            if (dropping_exclusive_) continue;
        } else if (dropping_exclusive_) {
            // Any status byte ends an exclusive message.
            if (is_status(byte)) dropping_exclusive_ = false;
            if (byte == d10::END_OF_EXCLUSIVE || !is_status(byte)) continue;
        }
        queue_for_host(byte);
    }
}

void Mpu401::note_sent(std::uint8_t byte) {
    if (byte == d10::EXCLUSIVE) sending_.clear();
    if (byte != d10::EXCLUSIVE && sending_.empty()) return;
    if (sending_.size() == LONGEST_REMEMBERED) {
        sending_.clear();
        return;
    }
    sending_.push_back(byte);
    if (byte != d10::END_OF_EXCLUSIVE) return;
    sent_.push_back(std::move(sending_));
    sending_.clear();
    if (sent_.size() > SENT_REMEMBERED) sent_.pop_front();
}

void Mpu401::note_received(std::uint8_t byte) {
    // Real-time bytes may stand inside a message; any other status byte
    // but F7 ends it.
    if (is_real_time(byte)) return;
    if (byte == d10::EXCLUSIVE) coming_.clear();
    if (byte != d10::EXCLUSIVE && coming_.empty()) return;
    const bool ended = is_status(byte) && byte != d10::EXCLUSIVE && byte != d10::END_OF_EXCLUSIVE;
    if (ended || coming_.size() == LONGEST_REMEMBERED) {
        coming_.clear();
        return;
    }
    coming_.push_back(byte);
    if (byte != d10::END_OF_EXCLUSIVE) return;
    if (std::find(sent_.begin(), sent_.end(), coming_) != sent_.end()) {
        // F0 41 dev 16 command: a DT1 may be an answer; a request is ours.
        const std::uint8_t command = coming_.size() > 4 ? coming_[4] : 0;
        if (command == d10::DT1) {
            own_or_answer_in_ += coming_.size();
        } else {
            own_messages_in_ += coming_.size();
            own_request_in_ = own_request_in_ || command == d10::RQ1;
        }
    }
    coming_.clear();
}

void Mpu401::queue_for_host(std::uint8_t byte) {
    if (to_host_.size() >= MPU_INPUT_CAPACITY) return;
    if (byte == d10::EXCLUSIVE)
        host_in_message_ = true;
    else if (is_status(byte))
        host_in_message_ = false;
    to_host_.push_back(byte);
}

void Mpu401::pause_us(std::uint32_t duration_us) {
    check_interrupt();
    link_.pause_us(duration_us);
    take_input();
}

std::uint8_t Mpu401::status() const {
    std::uint8_t status = 0;
    if (to_host_.empty()) status |= MPU_READ_EMPTY;
    if (tx_full_) status |= MPU_WRITE_BUSY;
    return status;
}

bool Mpu401::status_clears(std::uint8_t bits, int limit) {
    int reads = 0;
    while (reads < limit) {
        // A port access only ever clears the status bits (a byte comes, the
        // held byte leaves). While they are set and the link says that the
        // next accesses change nothing, those reads find them set as well:
        // they are taken in one step, all but the last read of the wait. A
        // held byte that the cable can take now (after a pause) leaves at
        // the next access.
        if ((status() & bits) != 0 && reads + 1 < limit && !(tx_full_ && link_.can_send()))
            reads += static_cast<int>(link_.quiet_accesses(
                to_host_.empty(), host_in_message_, static_cast<std::uint64_t>(limit - reads - 1)));
        ++reads;
        if ((port_in(MPU_STATUS_PORT) & bits) == 0) return true;
    }
    return false;
}

std::uint8_t Mpu401::port_in(std::uint16_t port) {
    if (port == MPU_STATUS_PORT) {
        step(to_host_.empty());
        return status();
    }
    step(false);
    if (to_host_.empty()) return 0xFF;
    const std::uint8_t byte = to_host_.front();
    to_host_.pop_front();
    return byte;
}

void Mpu401::port_out(std::uint16_t port, std::uint8_t value) {
    step(false);
    if (port == MPU_STATUS_PORT) {
        command(value);
        return;
    }
    // Data bytes outside a system message are not sent, so the zero bytes
    // of the reset sequence never reach the synthesizer.
    if (!sending_system_ || tx_full_) return;
    note_sent(value);
    tx_byte_ = value;
    tx_full_ = true;
    if (value == d10::END_OF_EXCLUSIVE) sending_system_ = false;
    if (link_.can_send()) {
        link_.send(tx_byte_);
        tx_full_ = false;
    }
}

void Mpu401::command(std::uint8_t command) {
    switch (command) {
        case MPU_CMD_RESET:
            // Back to the power-on state: pending input gone, MIDI thru on,
            // exclusive messages kept from the computer.
            to_host_.clear();
            sending_system_ = false;
            dropping_exclusive_ = false;
            host_in_message_ = false;
            thru_on_ = true;
            exclusive_to_host_ = false;
            break;
        // Only kept as state: the thru function never echoes exclusive messages.
        case MPU_CMD_THRU_OFF:
            thru_on_ = false;
            break;
        case MPU_CMD_THRU_ON:
            thru_on_ = true;
            break;
        case MPU_CMD_EXCLUSIVE_OFF:
            exclusive_to_host_ = false;
            break;
        case MPU_CMD_EXCLUSIVE_TO_HOST:
            exclusive_to_host_ = true;
            break;
        case MPU_CMD_SEND_SYSTEM:
            sending_system_ = true;
            break;
        default:
            break;
    }
    // The acknowledge queues behind whatever already waits for the computer.
    if (to_host_.size() < MPU_INPUT_CAPACITY) to_host_.push_back(MPU_ACK);
}

}  // namespace ports
