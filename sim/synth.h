// The simulated Roland D-10 behind a MIDI cable: it stores DT1 writes,
// answers RQ1 requests, takes a handshake load (WSD, DAT, EOD) and sends a
// handshake dump of "ALL" when its panel says so. It does no I/O and keeps
// no clock: every call says what time it is (microseconds, never going
// back), and the caller carries its bytes at MIDI speed (see Wire).
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "sim/dump.h"
#include "sim/memory.h"
#include "sim/roland.h"
#include "sim/settings.h"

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

    void queue(const roland::Message& message, std::uint64_t not_before_us,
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

    // Handshake dump.
    DumpPhase dump_phase_ = DumpPhase::off;
    std::vector<DumpMessage> dump_;
    std::size_t dump_index_ = 0;
    std::uint32_t dump_sendings_ = 0;    // of the current message
    std::uint32_t dump_errs_ = 0;        // for the current message
    std::uint64_t dump_due_us_ = 0;      // waiting: the time-out; pausing: the next sending
    std::uint64_t dump_contact_us_ = 0;  // the last reply, or the start
};
