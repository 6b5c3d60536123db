/*
 * Plays the unit's end of the MIDI cable, one byte at a time, on a microsecond clock that the
 * caller passes in. receive gathers the bytes between F0 and F7, take_message picks the handler,
 * and the handlers change memory_ or append answers to output_, from which next_output hands out a
 * byte once its time has come. Two states are kept apart: load_message_ and its counters follow a
 * transfer into the unit, dump_phase_ and dump_index_ one out of it. The times passed in must not
 * go backwards, since time differences are taken unsigned. next_change_us tells the caller when to
 * come back if nothing arrives.
 */
#include "synth/synth.h"

#include <algorithm>
#include <cstdio>

#include "d10/address.h"
#include "synth/wire.h"

namespace synth {

namespace {

// Room for the longest message the unit takes, between its F0 and F7: a DT1
// or DAT of 256 data bytes needs 264. A longer message is damaged.
constexpr std::size_t RECEIVE_BUFFER_BYTES = 512;

// Also the offset of the data in a DT1 or DAT body, which is address, data, checksum.
constexpr std::size_t ADDRESS_BYTES = 3;
constexpr std::size_t REQUEST_BODY_BYTES = 7;  // address, size, checksum

// Traffic that may come ahead of an answer: a note played on the keyboard,
// or another maker's exclusive message (a General MIDI system on).
const d10::Bytes note_traffic = {0x90, 0x3C, 0x64, 0x80, 0x3C, 0x40};
const d10::Bytes exclusive_traffic = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};

// Widened before the multiplication: in 32 bits the product would wrap from 4,294,968 ms on.
constexpr std::uint64_t us(std::uint32_t ms) {
    return std::uint64_t{ms} * 1000;
}

// Address, body and checksum byte together sum to a multiple of 128.
bool checksum_ok(const std::uint8_t* bytes, std::size_t count) {
    // For the body 05 00 08 00 00 01 72 the sum is 14 + 114 = 128, so nothing is left to make up
    // and the result is 0.
    return d10::checksum(bytes, count) == 0;
}

// Null for a command without a name; the caller must test for it before building a string.
const char* command_name(std::uint8_t command) {
    switch (command) {
        case d10::RQ1:
            return "RQ1";
        case d10::DT1:
            return "DT1";
        case d10::WSD:
            return "WSD";
        case d10::RQD:
            return "RQD";
        case d10::DAT:
            return "DAT";
        case d10::ACK:
            return "ACK";
        case d10::EOD:
            return "EOD";
        case d10::ERR:
            return "ERR";
        case d10::RJC:
            return "RJC";
        default:
            return nullptr;
    }
}

}  // namespace

// The two counters are copies because they count down with each answer while settings_ stays as
// given.
Synth::Synth(const SynthSettings& settings)
    : settings_(settings),
      answers_to_change_(settings.answer_change),
      answers_to_spoil_(settings.answer_bad_checksum) {
    incoming_.reserve(RECEIVE_BUFFER_BYTES);
}

// The dump clock runs before the byte is looked at, so a time-out that is already due comes first.
// A reply whose F7 arrives at or after the time-out finds the message being sent again and is
// ignored as early.
void Synth::receive(std::uint8_t byte, std::uint64_t now_us) {
    run_dump_clock(now_us);
    // Real-time bytes may come anywhere, inside a message too, and change nothing.
    if (byte >= d10::FIRST_REAL_TIME) return;
    if (byte == d10::EXCLUSIVE) {
        // An F0 inside a message ends it unfinished and begins a new one.
        if (in_exclusive_) ignore({IgnoreReason::cut_short, 0, 0, 0, 0, 0, incoming_.size()});
        in_exclusive_ = true;
        overflow_ = false;
        incoming_.clear();
        return;
    }
    // An F7 with no message open is dropped without a report.
    if (byte == d10::END_OF_EXCLUSIVE) {
        if (in_exclusive_) {
            in_exclusive_ = false;
            take_message(now_us);
        }
        return;
    }
    // F0, F7 and the real-time bytes must have been dealt with above, or they would end the
    // message here too.
    if (byte >= 0x80) {
        // Any other status byte ends an exclusive message unfinished. Channel
        // messages play notes, which the simulator has no use for.
        if (in_exclusive_) ignore({IgnoreReason::cut_short, 0, 0, 0, 0, 0, incoming_.size()});
        in_exclusive_ = false;
        return;
    }
    // Drops the data bytes of channel messages and the rest of a message that was cut short.
    if (!in_exclusive_) return;
    // An overlong message stays open until its F7, with only its first 512 bytes kept. The flag
    // lets take_handshake answer it with ERR, while RQ1 and DT1 are dropped.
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
    IgnoredMessage ignored{IgnoreReason::other_model, 0, 0, 0, 0, 0, incoming_.size()};
    // incoming_ lacks the F0 and F7: 0 is the manufacturer, 1 the device ID, 2 the model, 3 the
    // command. The size test comes first to guard the indexing. A message under four bytes is
    // reported as other_model with command 0, which ignored_message_text relies on.
    if (incoming_.size() < 4 || incoming_[0] != d10::MANUFACTURER || incoming_[2] != d10::MODEL) {
        if (incoming_.size() >= 4) ignored.command = incoming_[3];
        return ignore(ignored);
    }
    ignored.device = incoming_[1];
    ignored.command = incoming_[3];
    if (incoming_[1] != settings_.unit_device_id) {
        ignored.reason = IgnoreReason::wrong_device;
        ignored.expected = settings_.unit_device_id;
        return ignore(ignored);
    }
    // What counts is when the message ends. If a DT1 ends at 1,000,000 us and dt1_busy_ms is 40,
    // an F7 at 1,039,999 is lost and one at 1,040,000 is taken.
    if (now_us < busy_until_us_) {
        ignored.reason = IgnoreReason::busy;
        return ignore(ignored);
    }

    const std::uint8_t command = incoming_[3];
    // Points into incoming_, so the handlers must not change that buffer while they use the body.
    const std::uint8_t* body = incoming_.data() + 4;
    const std::size_t count = incoming_.size() - 4;
    if (dump_running()) {
        // While it dumps, the unit listens for replies only.
        if (command == d10::ACK || command == d10::ERR || command == d10::RJC) {
            take_reply(command, now_us);
        } else {
            ignored.reason = IgnoreReason::unknown_command;
            ignore(ignored);
        }
        return;
    }
    IgnoredMessage too_long = ignored;
    too_long.reason = IgnoreReason::too_long;
    too_long.length = RECEIVE_BUFFER_BYTES;
    switch (command) {
        case d10::RQ1:
            if (!overflow_)
                take_request(body, count, now_us);
            else
                ignore(too_long);
            break;
        case d10::DT1:
            if (!overflow_)
                take_data_set(body, count, now_us);
            else
                ignore(too_long);
            break;
        // The overflow flag is passed on because a damaged handshake message gets an ERR instead
        // of silence.
        case d10::WSD:
        case d10::DAT:
        case d10::EOD:
            take_handshake(command, body, count, overflow_, now_us);
            break;
        default:
            ignored.reason = IgnoreReason::unknown_command;
            ignore(ignored);
            break;
    }
}

// The reason in `ignored` is set ahead of each test, so a test that fails can return it at once.
// The 4 added to the count stands for the manufacturer, device, model and command bytes.
void Synth::take_request(const std::uint8_t* body, std::size_t count, std::uint64_t now_us) {
    IgnoredMessage ignored{
        IgnoreReason::wrong_length, d10::RQ1, settings_.unit_device_id, 0, 0, 0, count + 4};
    if (count != REQUEST_BODY_BYTES) return ignore(ignored);
    ignored.reason = IgnoreReason::bad_checksum;
    if (!checksum_ok(body, count)) return ignore(ignored);
    const std::uint32_t start = d10::three_byte_value(body);
    const std::uint32_t size = d10::three_byte_value(body + ADDRESS_BYTES);
    // A request for nothing, or for bytes outside the memory, goes unanswered.
    ignored.reason = IgnoreReason::unknown_address;
    ignored.address = start;
    ignored.size = size;
    if (size == 0 || !memory_.contains(start, size)) return ignore(ignored);
    ignored.reason = IgnoreReason::silent;
    if (settings_.answer_silent) return ignore(ignored);
    ignored.reason = IgnoreReason::silent;
    // The first comparison keeps the unsigned subtraction from wrapping. For a start of 100 and a
    // size of 10, address 105 gives 5 and silences the request; 110 gives 10 and does not.
    if (settings_.silent_address && *settings_.silent_address >= start &&
        *settings_.silent_address - start < size)
        return ignore(ignored);

    // All that is queued below shares this earliest time. Its order comes from output_ alone, so
    // the extra traffic has to be queued before the answer.
    const std::uint64_t not_before_us = now_us + us(settings_.answer_delay_ms);
    if (settings_.answer_traffic == AnswerTraffic::note) queue(note_traffic, not_before_us);
    if (settings_.answer_traffic == AnswerTraffic::exclusive)
        queue(exclusive_traffic, not_before_us);

    const std::uint8_t device = settings_.answer_device_id.value_or(settings_.unit_device_id);
    // Counted once per answered request, however many DT1 messages the answer takes, and only the
    // first of them is damaged. Requests ignored above use up nothing.
    const bool change = answers_to_change_ > 0;
    const bool spoil = answers_to_spoil_ > 0;
    if (change) --answers_to_change_;
    if (spoil) --answers_to_spoil_;
    std::vector<std::uint8_t> data;
    const std::uint32_t part_bytes =
        std::min<std::uint32_t>(d10::MAX_DATA_BYTES, settings_.answer_part_bytes);
    // With part_bytes 100, a request for 256 bytes is answered in parts of 100, 100 and 56, each
    // with its own address and checksum.
    for (std::uint32_t offset = 0; offset < size; offset += part_bytes) {
        const std::uint32_t part = std::min<std::uint32_t>(part_bytes, size - offset);
        data.clear();
        for (std::uint32_t i = 0; i < part; ++i) data.push_back(memory_.read(start + offset + i));
        const bool first = offset == 0;
        // Changed before the message is built, so the checksum matches the wrong data and only a
        // comparison of the data can reveal it. Flipping bit 0 keeps the byte within seven bits.
        if (change && first) data[0] ^= 0x01;
        const std::uint32_t address = start + offset + (settings_.answer_wrong_address ? 1 : 0);
        d10::Bytes answer =
            d10::data_message(device, settings_.answer_command, address, data.data(), data.size());
        if (spoil && first) {
            // The checksum stands just ahead of the F7. The mask turns 7F + 1 into 00, not 80H,
            // which would be a status byte.
            std::uint8_t& checksum = answer[answer.size() - 2];
            checksum = (checksum + 1) & 0x7F;
        }
        queue(answer, not_before_us);
    }
}

void Synth::take_data_set(const std::uint8_t* body, std::size_t count, std::uint64_t now_us) {
    // A DT1 with a wrong checksum is dropped whole.
    IgnoredMessage ignored{
        IgnoreReason::wrong_length, d10::DT1, settings_.unit_device_id, 0, 0, 0, count + 4};
    // The shortest body is 5 bytes: address, one data byte, checksum. This also keeps data_count
    // from wrapping below.
    if (count < ADDRESS_BYTES + 2) return ignore(ignored);
    ignored.reason = IgnoreReason::bad_checksum;
    if (!checksum_ok(body, count)) return ignore(ignored);
    const std::uint32_t start = d10::three_byte_value(body);
    const std::size_t data_count = count - ADDRESS_BYTES - 1;
    // Data for addresses the unit does not have are lost; the rest is stored.
    if (!memory_.contains(start, static_cast<std::uint32_t>(data_count)))
        ignore({IgnoreReason::unknown_address, d10::DT1, settings_.unit_device_id, 0, start,
                static_cast<std::uint32_t>(data_count), count + 4});
    // Runs even after the unknown_address report above, so a DT1 that lies partly outside the
    // memory is both reported and partly stored.
    for (std::size_t i = 0; i < data_count; ++i) {
        const std::uint32_t address = start + static_cast<std::uint32_t>(i);
        const std::uint8_t value = body[ADDRESS_BYTES + i];
        // An empty optional equals no address, so without the setting this never matches.
        if (settings_.ignore_write_address == address) {
            // The write does not take; the cell never holds what was written.
            if (memory_.read(address) == value) memory_.write(address, value ^ 0x01);
            continue;
        }
        memory_.write(address, value);
    }
    // With dt1_busy_ms at 0 this is now_us itself, which the strict comparison in take_message
    // does not count as busy.
    busy_until_us_ = now_us + us(settings_.dt1_busy_ms);
}

void Synth::take_handshake(std::uint8_t command, const std::uint8_t* body, std::size_t count,
                           bool damaged, std::uint64_t now_us) {
    if (settings_.load_silent)
        return ignore(
            {IgnoreReason::silent, command, settings_.unit_device_id, 0, 0, 0, count + 4});
    // A WSD opens a transfer; one sent again after ERR is still message 1.
    if (command == d10::WSD && load_message_ != 1) restart_load();

    bool intact = !damaged;
    if (command == d10::WSD)
        intact = intact && count == REQUEST_BODY_BYTES && checksum_ok(body, count);
    else if (command == d10::DAT)
        intact = intact && count >= ADDRESS_BYTES + 2 && checksum_ok(body, count);
    else
        intact = intact && count == 0;
    // ERR leaves load_message_ alone, so the repeat counts as the same message. A damaged message
    // does not use up any of load_err_times.
    if (!intact) {
        send_load_reply(d10::ERR, now_us);
        return;
    }
    if (settings_.load_rjc_message == load_message_) {
        // The reply must go before the restart, because send_load_reply compares load_message_
        // with the settings.
        send_load_reply(d10::RJC, now_us);
        restart_load();
        return;
    }
    // With load_err_message=3 and load_err_times=2, message 3 gets ERR twice and is taken at its
    // third arrival, if it is intact each time.
    if (settings_.load_err_message == load_message_ &&
        load_fault_errs_ < settings_.load_err_times) {
        ++load_fault_errs_;
        send_load_reply(d10::ERR, now_us);
        return;
    }
    if (command == d10::DAT) {
        const std::uint32_t start = d10::three_byte_value(body);
        // Cannot wrap: the check of DAT above requires at least 5 bytes.
        const std::uint32_t data_count = static_cast<std::uint32_t>(count - ADDRESS_BYTES - 1);
        // Data for an address the unit does not have ends the transfer.
        if (!memory_.contains(start, data_count)) {
            send_load_reply(d10::RJC, now_us);
            restart_load();
            return;
        }
        // Reached only when the whole range exists, so unlike a DT1 a DAT is stored completely or
        // not at all.
        for (std::uint32_t i = 0; i < data_count; ++i)
            memory_.write(start + i, body[ADDRESS_BYTES + i]);
    }
    // ACK carries the faults of the message it answers, so the number moves on only afterwards.
    send_load_reply(d10::ACK, now_us);
    if (command == d10::EOD)
        restart_load();
    else
        next_load_message();
}

void Synth::send_load_reply(std::uint8_t command, std::uint64_t now_us) {
    const d10::Bytes reply = d10::short_message(
        settings_.load_reply_device_id.value_or(settings_.unit_device_id), command);
    // ERR counts as a reply too: once a message has been refused, its later ACK is no longer the
    // first reply and goes out whole.
    const bool first_reply = load_replies_++ == 0;
    const bool lose = first_reply && settings_.lose_reply_message == load_message_;
    const bool delay = first_reply && settings_.delay_reply_message == load_message_;
    std::uint64_t not_before_us = now_us + us(settings_.reply_delay_ms);
    for (std::size_t i = 0; i < reply.size(); ++i) {
        // Tested before the delay, so a byte set to be both lost and delayed is just lost.
        if (lose && i == settings_.lose_reply_byte) continue;
        std::uint64_t gap_us = 0;
        // The gap is measured from the previous output byte, and the bytes behind wait because
        // output_ keeps its order. Byte 0 has no earlier byte of this reply to count from, so
        // there the start of the whole reply is moved as well.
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
    if (dump_phase_ != DumpPhase::waiting)
        return ignore({IgnoreReason::early_reply, command, settings_.unit_device_id, 0, 0, 0, 4});
    // Any reply in this phase, ERR included, restarts the give-up time.
    dump_contact_us_ = now_us;
    if (command == d10::RJC) {
        dump_phase_ = DumpPhase::off;
        return;
    }
    // An extra message is not part of the transfer, so an ERR for it also moves on instead of
    // repeating it.
    if (command == d10::ACK || dump_[dump_index_].extra) {
        next_dump_message(now_us);
        return;
    }
    // ERR: the same message again, unless the receiver keeps refusing it.
    if (++dump_errs_ >= settings_.dump_err_limit) {
        queue(d10::short_message(settings_.dump_device_id.value_or(settings_.unit_device_id),
                                 d10::RJC),
              now_us + us(settings_.dump_gap_ms));
        dump_phase_ = DumpPhase::off;
        return;
    }
    pause_dump(now_us);
}

void Synth::start_handshake_dump(std::uint64_t now_us) {
    // Lets an older dump whose give-up time has passed end first, so that it does not block this
    // one.
    run_dump_clock(now_us);
    if (dump_running()) return;
    // The messages are all built now from the memory as it stands.
    dump_ = build_handshake_dump(memory_, settings_);
    dump_index_ = 0;
    dump_sendings_ = 0;
    dump_errs_ = 0;
    dump_contact_us_ = now_us;
    send_dump_message(now_us);
}

// The prefix and the damaged form go out only the first time; a repeat sends the plain bytes. No
// timer runs in the sending phase: it ends when next_output hands out the byte marked as last.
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
    // now_us is when the last byte is handed over; the wire needs one more byte time to carry it.
    dump_due_us_ = now_us + MIDI_BYTE_US + us(settings_.dump_reply_timeout_ms);
}

// Clearing dump_sendings_ lets the next message have its own first-sending faults.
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

// Does nothing until a time is due, so it can be called at every entry. Giving up is considered
// only when a reply time-out falls due: with a time-out of 500 ms and a limit of 1200, leaving out
// the sending time, the checks come at 500, 1000 and 1500, and the dump stops at 1500.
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

// Gives at most one byte per call and does not space bytes by the speed of the wire; that is left
// to the caller.
bool Synth::next_output(std::uint64_t now_us, std::uint8_t& byte) {
    run_dump_clock(now_us);
    if (sensing_due(now_us)) {
        byte = d10::ACTIVE_SENSING;
        last_output_us_ = now_us;
        last_sensing_us_ = now_us;
        return true;
    }
    if (output_.empty()) return false;
    // A copy, because pop_front destroys the element.
    const OutgoingByte next = output_.front();
    if (now_us < next.not_before_us || now_us < last_output_us_ + next.gap_us) return false;
    output_.pop_front();
    byte = next.byte;
    last_output_us_ = now_us;
    if (next.ends_dump_message) dump_message_sent(now_us);
    return true;
}

// The earliest time at which a call could bring something new, or NO_CHANGE. Pass output_idle as
// false while no byte can be taken; then only the dump's timers count.
std::uint64_t Synth::next_change_us(std::uint64_t now_us, bool output_idle) const {
    std::uint64_t due = NO_CHANGE;
    // A time already reached is due at the caller's next step.
    const auto consider = [&](std::uint64_t at_us) {
        // Never returns now_us or earlier, so a caller that jumps to the result always moves
        // forward.
        due = std::min(due, std::max(at_us, now_us + 1));
    };
    if (dump_phase_ == DumpPhase::pausing || dump_phase_ == DumpPhase::waiting)
        consider(dump_due_us_);
    if (!output_idle) return due;
    if (!output_.empty()) {
        const OutgoingByte& next = output_.front();
        // next_output wants both conditions met, hence the later of the two.
        consider(std::max(next.not_before_us, last_output_us_ + next.gap_us));
    }
    if (settings_.active_sensing) {
        const std::uint64_t interval_us = us(settings_.active_sensing_ms);
        // Must follow the same choice of clock as sensing_due, or the caller would wake at the
        // wrong time.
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
    // Any byte restarts the idle time: with 300 ms and the last output at 2,000,000 us, FE is due
    // from 2,300,000.
    if (now_us < last_output_us_ + interval_us) return false;
    // A byte whose time has come goes first, even while its gap still holds it back, so FE does
    // not land in a delayed reply.
    return output_.empty() || now_us < output_.front().not_before_us;
}

// Only the last byte can carry the mark that starts the reply time-out.
void Synth::queue(const d10::Bytes& message, std::uint64_t not_before_us, bool ends_dump_message) {
    for (std::size_t i = 0; i < message.size(); ++i)
        output_.push_back(
            {message[i], not_before_us, 0, ends_dump_message && i + 1 == message.size()});
}

void Synth::ignore(const IgnoredMessage& ignored) {
    // The reason is the index, so ignored_counts_ needs a slot for each IgnoreReason.
    ++ignored_counts_[static_cast<int>(ignored.reason)];
    if (ignored_observer_) ignored_observer_(ignored);
}

std::string ignored_message_text(const IgnoredMessage& ignored) {
    char text[160];
    const char* name = command_name(ignored.command);
    char command[16];
    // Filled only when there is no name, and read below only in that case.
    if (name == nullptr) std::snprintf(command, sizeof command, "command %02XH", ignored.command);
    const std::string what =
        ignored.reason == IgnoreReason::cut_short ||
                (ignored.reason == IgnoreReason::other_model && ignored.command == 0)
            ? std::string("a message")
            : std::string(name != nullptr ? name : command);
    const d10::SevenBitAddress a = d10::seven_bit_address(ignored.address);
    // `text` has no starting value, so a new IgnoreReason needs its own case here.
    switch (ignored.reason) {
        case IgnoreReason::other_model:
            std::snprintf(text, sizeof text, "another maker's or model's message");
            break;
        case IgnoreReason::wrong_device:
            std::snprintf(text, sizeof text, "wrong device ID %02XH, the unit is %02XH",
                          ignored.device, ignored.expected);
            break;
        case IgnoreReason::busy:
            std::snprintf(text, sizeof text, "busy storing the last DT1");
            break;
        case IgnoreReason::cut_short:
            std::snprintf(text, sizeof text, "cut short by a status byte after %zu bytes",
                          ignored.length);
            break;
        case IgnoreReason::too_long:
            std::snprintf(text, sizeof text, "too long, more than %zu bytes between F0 and F7",
                          ignored.length);
            break;
        case IgnoreReason::wrong_length:
            std::snprintf(text, sizeof text, "wrong length, %zu bytes between F0 and F7",
                          ignored.length);
            break;
        case IgnoreReason::bad_checksum:
            std::snprintf(text, sizeof text, "bad checksum");
            break;
        case IgnoreReason::unknown_address:
            std::snprintf(text, sizeof text, "unknown address %02X %02X %02X, %u bytes", a.high,
                          a.middle, a.low, static_cast<unsigned>(ignored.size));
            break;
        case IgnoreReason::unknown_command:
            // Worded this way because the reason also covers known commands, such as an RQ1 during
            // a dump or an ACK outside one.
            std::snprintf(text, sizeof text, "not taken now");
            break;
        case IgnoreReason::early_reply:
            std::snprintf(text, sizeof text, "no dump message is waiting for a reply");
            break;
        case IgnoreReason::silent:
            std::snprintf(text, sizeof text, "the settings keep the unit silent");
            break;
    }
    return what + " ignored: " + text;
}

}  // namespace synth
