// The simulated D-10 and its cable, run against the real clock. The
// pseudo-terminal has no speed of its own: it hands over at once whatever
// is written. The cable is therefore modelled here, both ways, as the
// built-in interface models it: a byte takes MIDI_BYTE_US to cross, one at
// a time, and arrives whole at the far end.
//
// Time inside moves on a grid of STEP_US. When the process wakes late, the
// cable and the synthesizer are caught up step by step, so every byte still
// starts on time and lateness never adds up from byte to byte; only the
// handing over of bytes to the computer can come late, by as long as the
// system took to wake the process.
#pragma once

#include <cstdint>
#include <vector>

#include "d10sim/traffic.h"
#include "sim/settings.h"
#include "sim/synth.h"
#include "sim/wire.h"

class LiveSynth {
  public:
    static constexpr std::uint64_t STEP_US = 10;
    // While anything may happen soon the process looks in this often, well
    // within a byte's time, so that it sees each byte start in time to hand
    // it over at its arrival.
    static constexpr std::uint64_t ACTIVE_TICK_US = 200;
    static constexpr std::uint64_t IDLE_TICK_US = 10000;

    LiveSynth(Synth& synth, const SynthSettings& settings, std::uint64_t start_us);

    // Runs cable and synthesizer up to `now_us`; the bytes that have reached
    // the computer's end by then are appended to `to_computer`.
    void run_until(std::uint64_t now_us, std::vector<std::uint8_t>& to_computer);
    // Bytes written by the computer, put on the cable at the current time.
    void from_computer(const std::uint8_t* bytes, std::size_t count);
    // The panel: H-shake Dump, ALL, ENTER.
    void start_dump();

    // When run_until is due again at the latest.
    std::uint64_t next_wake_us() const;
    // Nothing on the cable and nothing happened for a while: a good moment
    // to save the memory.
    bool quiet_for(std::uint64_t duration_us) const;
    std::uint64_t now_us() const { return now_us_; }
    // Bytes from the computer still waiting to cross the cable.
    std::uint64_t to_synth_backlog() const {
        return to_synth_busy_until_us_ > now_us_
                   ? (to_synth_busy_until_us_ - now_us_ + MIDI_BYTE_US - 1) / MIDI_BYTE_US
                   : 0;
    }
    const TrafficMeter& traffic() const { return traffic_; }
    // Something reached the synthesizer since the last call.
    bool take_input_note();

  private:
    Synth& synth_;
    Wire to_synth_;
    Wire from_synth_;
    std::uint64_t now_us_;
    // The arrival of the byte last put on each cable (the cable is busy
    // until then).
    std::uint64_t to_synth_busy_until_us_ = 0;
    std::uint64_t from_synth_busy_until_us_ = 0;
    std::uint64_t last_activity_us_;
    // The synthesizer may still answer this long after the last activity.
    std::uint64_t answer_window_us_;
    bool input_note_ = false;
    TrafficMeter traffic_;
};
