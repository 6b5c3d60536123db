// The simulated D-10 and its cable, run against the real clock. The
// pseudo-terminal has no speed of its own: it hands over at once whatever
// is written. The cable is therefore modelled here, both ways, as the
// built-in interface models it: a byte takes d10::MIDI_BYTE_US to cross, one at
// a time, and arrives whole at the far end.
//
// Time inside moves on a grid of STEP_US. When the process wakes late, the
// cable and the synthesizer are caught up step by step, so every byte still
// starts on time and lateness never adds up from byte to byte; only the
// handing over of bytes to the computer can come late, by as long as the
// system took to wake the process. Steps at which nothing is due are passed
// over in one, and the process sleeps until the next step that has
// something to do: a byte's start or arrival, or the synthesizer's own time.
#pragma once

#include <cstdint>
#include <vector>

#include "d10sim/traffic.h"
#include "synth/settings.h"
#include "synth/synth.h"
#include "synth/wire.h"

namespace d10sim {

class LiveSynth {
  public:
    static constexpr std::uint64_t STEP_US = 10;
    // next_wake_us when nothing is due until the computer sends something.
    static constexpr std::uint64_t NO_WAKE = UINT64_MAX;

    LiveSynth(synth::Synth& synth, const synth::SynthSettings& settings, std::uint64_t start_us);

    // Runs cable and synthesizer up to `now_us`; the bytes that have reached
    // the computer's end by then are appended to `to_computer`.
    void run_until(std::uint64_t now_us, std::vector<std::uint8_t>& to_computer);
    // Bytes written by the computer, put on the cable at the current time.
    void from_computer(const std::uint8_t* bytes, std::size_t count);
    // The panel: H-shake Dump, ALL, ENTER.
    void start_dump();

    // The next step at which run_until has something to do, NO_WAKE when
    // none is due until bytes come from the computer.
    std::uint64_t next_wake_us() const;
    // Nothing on the cable and nothing happened for a while: a good moment
    // to save the memory.
    bool quiet_for(std::uint64_t duration_us) const;
    // When quiet_for(duration_us) comes true, unless something happens first.
    std::uint64_t quiet_at_us(std::uint64_t duration_us) const {
        return last_activity_us_ + duration_us;
    }
    std::uint64_t now_us() const { return now_us_; }
    // Bytes from the computer still waiting to cross the cable.
    std::uint64_t to_synth_backlog() const {
        return to_synth_busy_until_us_ > now_us_
                   ? (to_synth_busy_until_us_ - now_us_ + d10::MIDI_BYTE_US - 1) / d10::MIDI_BYTE_US
                   : 0;
    }
    const TrafficMeter& traffic() const { return traffic_; }
    // Something reached the synthesizer since the last call.
    bool take_input_note();

  private:
    // The earliest time at which a step has something to do.
    std::uint64_t next_event_us() const;

    synth::Synth& synth_;
    synth::Wire to_synth_;
    synth::Wire from_synth_;
    std::uint64_t now_us_;
    // The arrival of the byte last put on each cable (the cable is busy
    // until then).
    std::uint64_t to_synth_busy_until_us_ = 0;
    std::uint64_t from_synth_busy_until_us_ = 0;
    std::uint64_t last_activity_us_;
    // A step has been made at now_us_: only then can steps be passed over.
    bool stepped_ = false;
    bool input_note_ = false;
    TrafficMeter traffic_;
};

}  // namespace d10sim
