#include "sim/synth.h"

#include <algorithm>

#include "sim/wire.h"

namespace {

// Room for the longest message the unit takes, between its F0 and F7: a DT1
// or DAT of 256 data bytes needs 264. A longer message is damaged.
constexpr std::size_t RECEIVE_BUFFER_BYTES = 512;

constexpr std::size_t ADDRESS_BYTES = 3;
constexpr std::size_t REQUEST_BODY_BYTES = 7;  // address, size, checksum

// Traffic that may come ahead of an answer: a note played on the keyboard,
// or another maker's exclusive message (a General MIDI system on).
const roland::Message note_traffic = {0x90, 0x3C, 0x64, 0x80, 0x3C, 0x40};
const roland::Message exclusive_traffic = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};

constexpr std::uint64_t us(std::uint32_t ms) {
    return std::uint64_t{ms} * 1000;
}

}  // namespace

Synth::Synth(const SynthSettings& settings)
    : settings_(settings),
      answers_to_change_(settings.answer_change),
      answers_to_spoil_(settings.answer_bad_checksum) {
    incoming_.reserve(RECEIVE_BUFFER_BYTES);
}

void Synth::receive(std::uint8_t byte, std::uint64_t now_us) {
    run_dump_clock(now_us);
    // Real-time bytes may come anywhere, inside a message too, and change nothing.
    if (byte >= 0xF8) return;
    if (byte == roland::EXCLUSIVE) {
        // An F0 inside a message ends it unfinished and begins a new one.
        in_exclusive_ = true;
        overflow_ = false;
        incoming_.clear();
        return;
    }
    if (byte == roland::END_OF_EXCLUSIVE) {
        if (in_exclusive_) {
            in_exclusive_ = false;
            take_message(now_us);
        }
        return;
    }
    if (byte >= 0x80) {
        // Any other status byte ends an exclusive message unfinished. Channel
        // messages play notes, which the simulator has no use for.
        in_exclusive_ = false;
        return;
    }
    if (!in_exclusive_) return;
    if (incoming_.size() < RECEIVE_BUFFER_BYTES)
        incoming_.push_back(byte);
    else
        overflow_ = true;
}

void Synth::take_message(std::uint64_t now_us) {
    // The stages as the unit takes them: manufacturer and model, then the
    // device ID (a message for another unit passes by unseen), then the
    // command. A message that comes while the last DT1 is still being
    // stored is lost.
    if (incoming_.size() < 4 || incoming_[0] != roland::MANUFACTURER ||
        incoming_[2] != roland::MODEL)
        return;
    if (incoming_[1] != settings_.unit_device_id) return;
    if (now_us < busy_until_us_) return;

    const std::uint8_t command = incoming_[3];
    const std::uint8_t* body = incoming_.data() + 4;
    const std::size_t count = incoming_.size() - 4;
    if (dump_running()) {
        // While it dumps, the unit listens for replies only.
        if (command == roland::ACK || command == roland::ERR || command == roland::RJC)
            take_reply(command, now_us);
        return;
    }
    switch (command) {
        case roland::RQ1:
            if (!overflow_) take_request(body, count, now_us);
            break;
        case roland::DT1:
            if (!overflow_) take_data_set(body, count, now_us);
            break;
        case roland::WSD:
        case roland::DAT:
        case roland::EOD:
            take_handshake(command, body, count, overflow_, now_us);
            break;
        default:
            break;
    }
}

void Synth::take_request(const std::uint8_t* body, std::size_t count, std::uint64_t now_us) {
    if (count != REQUEST_BODY_BYTES || !roland::checksum_ok(body, count)) return;
    const std::uint32_t start = roland::three_byte_value(body);
    const std::uint32_t size = roland::three_byte_value(body + ADDRESS_BYTES);
    // A request for nothing, or for bytes outside the memory, goes unanswered.
    if (size == 0 || !memory_.contains(start, size) || settings_.answer_silent) return;
    if (settings_.silent_address && *settings_.silent_address >= start &&
        *settings_.silent_address - start < size)
        return;

    const std::uint64_t not_before_us = now_us + us(settings_.answer_delay_ms);
    if (settings_.answer_traffic == AnswerTraffic::note) queue(note_traffic, not_before_us);
    if (settings_.answer_traffic == AnswerTraffic::exclusive)
        queue(exclusive_traffic, not_before_us);

    const std::uint8_t device = settings_.answer_device_id.value_or(settings_.unit_device_id);
    const bool change = answers_to_change_ > 0;
    const bool spoil = answers_to_spoil_ > 0;
    if (change) --answers_to_change_;
    if (spoil) --answers_to_spoil_;
    std::vector<std::uint8_t> data;
    const std::uint32_t part_bytes =
        std::min<std::uint32_t>(roland::MAX_DATA_BYTES, settings_.answer_part_bytes);
    for (std::uint32_t offset = 0; offset < size; offset += part_bytes) {
        const std::uint32_t part = std::min<std::uint32_t>(part_bytes, size - offset);
        data.clear();
        for (std::uint32_t i = 0; i < part; ++i) data.push_back(memory_.read(start + offset + i));
        const bool first = offset == 0;
        if (change && first) data[0] ^= 0x01;
        const std::uint32_t address = start + offset + (settings_.answer_wrong_address ? 1 : 0);
        roland::Message answer = roland::data_message(device, settings_.answer_command, address,
                                                      data.data(), data.size());
        if (spoil && first) {
            std::uint8_t& checksum = answer[answer.size() - 2];
            checksum = (checksum + 1) & 0x7F;
        }
        queue(answer, not_before_us);
    }
}

void Synth::take_data_set(const std::uint8_t* body, std::size_t count, std::uint64_t now_us) {
    // A DT1 with a wrong checksum is dropped whole.
    if (count < ADDRESS_BYTES + 2 || !roland::checksum_ok(body, count)) return;
    const std::uint32_t start = roland::three_byte_value(body);
    const std::size_t data_count = count - ADDRESS_BYTES - 1;
    for (std::size_t i = 0; i < data_count; ++i) {
        const std::uint32_t address = start + static_cast<std::uint32_t>(i);
        const std::uint8_t value = body[ADDRESS_BYTES + i];
        if (settings_.ignore_write_address == address) {
            // The write does not take; the cell never holds what was written.
            if (memory_.read(address) == value) memory_.write(address, value ^ 0x01);
            continue;
        }
        memory_.write(address, value);
    }
    busy_until_us_ = now_us + us(settings_.dt1_busy_ms);
}

void Synth::take_handshake(std::uint8_t command, const std::uint8_t* body, std::size_t count,
                           bool damaged, std::uint64_t now_us) {
    if (settings_.load_silent) return;
    // A WSD opens a transfer; one sent again after ERR is still message 1.
    if (command == roland::WSD && load_message_ != 1) restart_load();

    bool intact = !damaged;
    if (command == roland::WSD)
        intact = intact && count == REQUEST_BODY_BYTES && roland::checksum_ok(body, count);
    else if (command == roland::DAT)
        intact = intact && count >= ADDRESS_BYTES + 2 && roland::checksum_ok(body, count);
    else
        intact = intact && count == 0;
    if (!intact) {
        send_load_reply(roland::ERR, now_us);
        return;
    }
    if (settings_.load_rjc_message == load_message_) {
        send_load_reply(roland::RJC, now_us);
        restart_load();
        return;
    }
    if (settings_.load_err_message == load_message_ &&
        load_fault_errs_ < settings_.load_err_times) {
        ++load_fault_errs_;
        send_load_reply(roland::ERR, now_us);
        return;
    }
    if (command == roland::DAT) {
        const std::uint32_t start = roland::three_byte_value(body);
        const std::uint32_t data_count = static_cast<std::uint32_t>(count - ADDRESS_BYTES - 1);
        // Data for an address the unit does not have ends the transfer.
        if (!memory_.contains(start, data_count)) {
            send_load_reply(roland::RJC, now_us);
            restart_load();
            return;
        }
        for (std::uint32_t i = 0; i < data_count; ++i)
            memory_.write(start + i, body[ADDRESS_BYTES + i]);
    }
    send_load_reply(roland::ACK, now_us);
    if (command == roland::EOD)
        restart_load();
    else
        next_load_message();
}

void Synth::send_load_reply(std::uint8_t command, std::uint64_t now_us) {
    const roland::Message reply = roland::short_message(
        settings_.load_reply_device_id.value_or(settings_.unit_device_id), command);
    const bool first_reply = load_replies_++ == 0;
    const bool lose = first_reply && settings_.lose_reply_message == load_message_;
    const bool delay = first_reply && settings_.delay_reply_message == load_message_;
    std::uint64_t not_before_us = now_us + us(settings_.reply_delay_ms);
    for (std::size_t i = 0; i < reply.size(); ++i) {
        if (lose && i == settings_.lose_reply_byte) continue;
        std::uint64_t gap_us = 0;
        if (delay && i == settings_.delay_reply_byte) {
            gap_us = us(settings_.delay_reply_ms);
            if (i == 0) not_before_us += gap_us;
        }
        output_.push_back({reply[i], not_before_us, gap_us, false});
    }
}

void Synth::restart_load() {
    load_message_ = 1;
    load_fault_errs_ = 0;
    load_replies_ = 0;
}

void Synth::next_load_message() {
    ++load_message_;
    load_fault_errs_ = 0;
    load_replies_ = 0;
}

void Synth::take_reply(std::uint8_t command, std::uint64_t now_us) {
    // A reply counts only once the whole message has gone out.
    if (dump_phase_ != DumpPhase::waiting) return;
    dump_contact_us_ = now_us;
    if (command == roland::RJC) {
        dump_phase_ = DumpPhase::off;
        return;
    }
    if (command == roland::ACK || dump_[dump_index_].extra) {
        next_dump_message(now_us);
        return;
    }
    // ERR: the same message again, unless the receiver keeps refusing it.
    if (++dump_errs_ >= settings_.dump_err_limit) {
        queue(roland::short_message(settings_.dump_device_id.value_or(settings_.unit_device_id),
                                    roland::RJC),
              now_us + us(settings_.dump_gap_ms));
        dump_phase_ = DumpPhase::off;
        return;
    }
    pause_dump(now_us);
}

void Synth::start_handshake_dump(std::uint64_t now_us) {
    run_dump_clock(now_us);
    if (dump_running()) return;
    dump_ = build_handshake_dump(memory_, settings_);
    dump_index_ = 0;
    dump_sendings_ = 0;
    dump_errs_ = 0;
    dump_contact_us_ = now_us;
    send_dump_message(now_us);
}

void Synth::send_dump_message(std::uint64_t now_us) {
    const DumpMessage& message = dump_[dump_index_];
    const bool first = dump_sendings_ == 0;
    if (first && !message.prefix.empty()) queue(message.prefix, now_us);
    queue(first && !message.first_sending.empty() ? message.first_sending : message.bytes, now_us,
          true);
    ++dump_sendings_;
    dump_phase_ = DumpPhase::sending;
}

void Synth::dump_message_sent(std::uint64_t now_us) {
    // The reply time-out runs from the moment the last byte is in.
    dump_phase_ = DumpPhase::waiting;
    dump_due_us_ = now_us + MIDI_BYTE_US + us(settings_.dump_reply_timeout_ms);
}

void Synth::next_dump_message(std::uint64_t now_us) {
    ++dump_index_;
    dump_sendings_ = 0;
    dump_errs_ = 0;
    if (dump_index_ == dump_.size())
        dump_phase_ = DumpPhase::off;
    else
        pause_dump(now_us);
}

void Synth::pause_dump(std::uint64_t now_us) {
    dump_phase_ = DumpPhase::pausing;
    dump_due_us_ = now_us + us(settings_.dump_gap_ms);
}

void Synth::run_dump_clock(std::uint64_t now_us) {
    if (dump_phase_ == DumpPhase::pausing && now_us >= dump_due_us_) {
        send_dump_message(now_us);
    } else if (dump_phase_ == DumpPhase::waiting && now_us >= dump_due_us_) {
        // No reply in time: the message goes again (an extra one is given
        // up), until the receiver has been silent too long.
        if (now_us - dump_contact_us_ >= us(settings_.dump_give_up_ms))
            dump_phase_ = DumpPhase::off;
        else if (dump_[dump_index_].extra)
            next_dump_message(now_us);
        else
            send_dump_message(now_us);
    }
}

void Synth::advance(std::uint64_t now_us) {
    run_dump_clock(now_us);
}

bool Synth::next_output(std::uint64_t now_us, std::uint8_t& byte) {
    run_dump_clock(now_us);
    if (sensing_due(now_us)) {
        byte = roland::ACTIVE_SENSING;
        last_output_us_ = now_us;
        last_sensing_us_ = now_us;
        return true;
    }
    if (output_.empty()) return false;
    const OutgoingByte next = output_.front();
    if (now_us < next.not_before_us || now_us < last_output_us_ + next.gap_us) return false;
    output_.pop_front();
    byte = next.byte;
    last_output_us_ = now_us;
    if (next.ends_dump_message) dump_message_sent(now_us);
    return true;
}

std::uint64_t Synth::next_change_us(std::uint64_t now_us, bool output_idle) const {
    std::uint64_t due = NO_CHANGE;
    // A time already reached is due at the caller's next step.
    const auto consider = [&](std::uint64_t at_us) {
        due = std::min(due, std::max(at_us, now_us + 1));
    };
    if (dump_phase_ == DumpPhase::pausing || dump_phase_ == DumpPhase::waiting)
        consider(dump_due_us_);
    if (!output_idle) return due;
    if (!output_.empty()) {
        const OutgoingByte& next = output_.front();
        consider(std::max(next.not_before_us, last_output_us_ + next.gap_us));
    }
    if (settings_.active_sensing) {
        const std::uint64_t interval_us = us(settings_.active_sensing_ms);
        const std::uint64_t sensing_us =
            (settings_.sensing_inside ? last_sensing_us_ : last_output_us_) + interval_us;
        // Not given at `now_us` though its time has come: it stands behind
        // a byte that is due, and comes, if at all, after that byte's step.
        if (sensing_us > now_us) consider(sensing_us);
    }
    return due;
}

bool Synth::sensing_due(std::uint64_t now_us) const {
    if (!settings_.active_sensing) return false;
    const std::uint64_t interval_us = us(settings_.active_sensing_ms);
    // The fault keeps sensing on its own clock, so FE lands inside messages.
    if (settings_.sensing_inside) return now_us >= last_sensing_us_ + interval_us;
    if (now_us < last_output_us_ + interval_us) return false;
    return output_.empty() || now_us < output_.front().not_before_us;
}

void Synth::queue(const roland::Message& message, std::uint64_t not_before_us,
                  bool ends_dump_message) {
    for (std::size_t i = 0; i < message.size(); ++i)
        output_.push_back(
            {message[i], not_before_us, 0, ends_dump_message && i + 1 == message.size()});
}
