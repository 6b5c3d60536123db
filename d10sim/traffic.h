// What crossed the MIDI cable during a run, and the least time that traffic
// needs: every byte takes MIDI_BYTE_US on the cable, and between a message
// and its answer the synthesizer takes its own time (reply, answer and dump
// delays). A transfer cannot be faster than that sum, whatever the program
// does; how far it stays above it is the program's and the system's share.
#pragma once

#include <algorithm>
#include <cstdint>

#include "d10/message.h"
#include "d10sim/statistics.h"
#include "synth/wire.h"

namespace d10sim {

class TrafficMeter {
  public:
    // A byte from the computer arrived whole at the synthesizer.
    void arrived_at_synth(std::uint64_t at_us) {
        ++to_synth_bytes_;
        last_arrival_us_ = at_us;
        answer_pending_ = true;
        note(at_us - d10::MIDI_BYTE_US, at_us);
    }
    // The synthesizer put a byte on the cable towards the computer.
    void sent_by_synth(std::uint64_t at_us, std::uint8_t byte) {
        if (byte == d10::ACTIVE_SENSING) {
            ++sensing_bytes_;
            return;
        }
        ++from_synth_bytes_;
        // The first byte behind something received: the synthesizer's own
        // delay before its answer.
        if (answer_pending_ && at_us > last_arrival_us_)
            synth_delays_us_ += at_us - last_arrival_us_;
        answer_pending_ = false;
        note(at_us, at_us + d10::MIDI_BYTE_US);
    }

    std::uint64_t to_synth_bytes() const { return to_synth_bytes_; }
    std::uint64_t from_synth_bytes() const { return from_synth_bytes_; }
    std::uint64_t sensing_bytes() const { return sensing_bytes_; }
    std::uint64_t synth_delays_us() const { return synth_delays_us_; }
    bool any() const { return to_synth_bytes_ + from_synth_bytes_ > 0; }
    // From the first byte's start on the cable to the last byte's arrival.
    // The figures for the statistics lines.
    CableFigures figures() const {
        return {to_synth_bytes(), from_synth_bytes(), sensing_bytes(), synth_delays_us(),
                first_us(),       last_us(),          wire_limit_us()};
    }
    std::uint64_t first_us() const { return first_us_; }
    std::uint64_t last_us() const { return last_us_; }
    // The wire limit: the time this traffic takes at the least.
    std::uint64_t wire_limit_us() const {
        return (to_synth_bytes_ + from_synth_bytes_) * d10::MIDI_BYTE_US + synth_delays_us_;
    }

  private:
    void note(std::uint64_t start_us, std::uint64_t end_us) {
        first_us_ = started_ ? std::min(first_us_, start_us) : start_us;
        started_ = true;
        last_us_ = std::max(last_us_, end_us);
    }

    std::uint64_t to_synth_bytes_ = 0;
    std::uint64_t from_synth_bytes_ = 0;
    std::uint64_t sensing_bytes_ = 0;
    std::uint64_t synth_delays_us_ = 0;
    std::uint64_t last_arrival_us_ = 0;
    bool answer_pending_ = false;
    bool started_ = false;
    std::uint64_t first_us_ = 0;
    std::uint64_t last_us_ = 0;
};

}  // namespace d10sim
