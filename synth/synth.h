// The simulated Roland D-10 behind a MIDI cable: it stores DT1 writes,
// answers RQ1 requests, takes a handshake load (WSD, DAT, EOD) and sends a
// handshake dump of "ALL" when its panel says so. It does no I/O and keeps
// no clock: every call says what time it is (microseconds, never going
// back), and the caller carries its bytes at MIDI speed (see Wire).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "d10/message.h"
#include "synth/dump.h"
#include "synth/memory.h"
#include "synth/settings.h"

namespace synth {

// Why the unit passed a message by without an answer or an effect, the way
// the real one does without a word.
enum class IgnoreReason {
    other_model,      // another maker's or model's message
    wrong_device,     // for another unit
    busy,             // it came while the last DT1 was still being stored
    cut_short,        // another status byte came before its F7
    too_long,         // longer than the receive buffer
    wrong_length,     // the wrong number of bytes for its command
    bad_checksum,     //
    unknown_address,  // an address (or part of a range) the unit does not have
    unknown_command,  // a command the unit does not take (now)
    early_reply,      // a reply to a dump message not yet sent whole
    silent,           // the settings keep the unit from answering
};
constexpr int IGNORE_REASON_COUNT = static_cast<int>(IgnoreReason::silent) + 1;

struct IgnoredMessage {
    IgnoreReason reason;
    std::uint8_t command = 0;   // 0 before the command byte was read
    std::uint8_t device = 0;    // the message's device ID
    std::uint8_t expected = 0;  // wrong_device: the unit's own
    std::uint32_t address = 0;  // unknown_address: linear
    std::uint32_t size = 0;     // unknown_address: the bytes asked for or sent
    std::size_t length = 0;     // the bytes between F0 and F7 (too_long: the buffer's)
};

// "DT1 ignored: wrong device ID 11H, the unit is 10H".
std::string ignored_message_text(const IgnoredMessage& ignored);

class Synth {
  public:
    explicit Synth(const SynthSettings& settings);

    SynthMemory& memory() { return memory_; }
    const SynthMemory& memory() const { return memory_; }

    // A byte arrived whole at MIDI IN.
    void receive(std::uint8_t byte, std::uint64_t now_us);
    // Time passes: answer delays, reply time-outs, active sensing.
    void advance(std::uint64_t now_us);
    // The next byte for MIDI OUT, if one is due now. Called only when the
    // outgoing cable is idle; the byte is taken to be on its way.
    bool next_output(std::uint64_t now_us, std::uint8_t& byte);
    // The earliest time after `now_us` at which advance or next_output can
    // change anything or give a byte, NO_CHANGE when nothing is due, for a
    // caller that has just made both calls at `now_us` and will give the
    // unit nothing before then: the time in between can be skipped.
    // `output_idle`: the outgoing cable was idle at `now_us` (while it is
    // busy, the caller keeps its own time of the next byte).
    std::uint64_t next_change_us(std::uint64_t now_us, bool output_idle) const;
    static constexpr std::uint64_t NO_CHANGE = UINT64_MAX;

    // The panel: "H-shake Dump", "ALL", ENTER. Ignored while a dump runs.
    void start_handshake_dump(std::uint64_t now_us);
    bool dump_running() const { return dump_phase_ != DumpPhase::off; }

    // Told of every message the unit passes by.
    void on_ignored(std::function<void(const IgnoredMessage&)> observer) {
        ignored_observer_ = std::move(observer);
    }
    std::uint32_t ignored_count(IgnoreReason reason) const {
        return ignored_counts_[static_cast<int>(reason)];
    }

  private:
    struct OutgoingByte {
        std::uint8_t byte;
        std::uint64_t not_before_us;
        std::uint64_t gap_us;  // at least this long after the byte before it
        bool ends_dump_message;
    };
    enum class DumpPhase { off, sending, waiting, pausing };

    void take_message(std::uint64_t now_us);
    void take_request(const std::uint8_t* body, std::size_t count, std::uint64_t now_us);
    void take_data_set(const std::uint8_t* body, std::size_t count, std::uint64_t now_us);
    void take_handshake(std::uint8_t command, const std::uint8_t* body, std::size_t count,
                        bool damaged, std::uint64_t now_us);
    void take_reply(std::uint8_t command, std::uint64_t now_us);
    void send_load_reply(std::uint8_t command, std::uint64_t now_us);
    void restart_load();
    void next_load_message();

    void send_dump_message(std::uint64_t now_us);
    void dump_message_sent(std::uint64_t now_us);
    void next_dump_message(std::uint64_t now_us);
    void pause_dump(std::uint64_t now_us);
    void run_dump_clock(std::uint64_t now_us);

    void ignore(const IgnoredMessage& ignored);
    void queue(const d10::Bytes& message, std::uint64_t not_before_us,
               bool ends_dump_message = false);
    bool sensing_due(std::uint64_t now_us) const;

    SynthSettings settings_;
    SynthMemory memory_;

    // MIDI IN: the exclusive message being received, without its F0.
    bool in_exclusive_ = false;
    bool overflow_ = false;
    std::vector<std::uint8_t> incoming_;
    std::uint64_t busy_until_us_ = 0;

    // MIDI OUT.
    std::deque<OutgoingByte> output_;
    std::uint64_t last_output_us_ = 0;
    std::uint64_t last_sensing_us_ = 0;

    // Handshake load: the number of the message expected (1 = WSD), and how
    // its faults have been spent.
    std::uint32_t load_message_ = 1;
    std::uint32_t load_fault_errs_ = 0;
    std::uint32_t load_replies_ = 0;

    // Data requests: what is left of the counted faults.
    std::uint32_t answers_to_change_;
    std::uint32_t answers_to_spoil_;

    std::function<void(const IgnoredMessage&)> ignored_observer_;
    std::uint32_t ignored_counts_[IGNORE_REASON_COUNT] = {};

    // Handshake dump.
    DumpPhase dump_phase_ = DumpPhase::off;
    std::vector<DumpMessage> dump_;
    std::size_t dump_index_ = 0;
    std::uint32_t dump_sendings_ = 0;    // of the current message
    std::uint32_t dump_errs_ = 0;        // for the current message
    std::uint64_t dump_due_us_ = 0;      // waiting: the time-out; pausing: the next sending
    std::uint64_t dump_contact_us_ = 0;  // the last reply, or the start
};

}  // namespace synth
