#include "d10sim/live_synth.h"

#include <algorithm>

namespace d10sim {

using namespace synth;

LiveSynth::LiveSynth(Synth& synth, const SynthSettings& settings, std::uint64_t start_us)
    : synth_(synth),
      to_synth_(settings.to_synth_noise),
      from_synth_(settings.from_synth_noise),
      now_us_(start_us / STEP_US * STEP_US),
      last_activity_us_(now_us_) {}

void LiveSynth::run_until(std::uint64_t now_us, std::vector<std::uint8_t>& to_computer) {
    while (now_us_ + STEP_US <= now_us) {
        if (stepped_) {
            // The k-th step from now is quiet while it comes before the event.
            const std::uint64_t quiet =
                std::min((next_event_us() - now_us_ - 1) / STEP_US, (now_us - now_us_) / STEP_US);
            now_us_ += quiet * STEP_US;
            if (now_us_ + STEP_US > now_us) return;
        }
        now_us_ += STEP_US;
        stepped_ = true;
        std::uint8_t byte;
        while (to_synth_.receive(now_us_, byte)) {
            traffic_.arrived_at_synth(now_us_);
            synth_.receive(byte, now_us_);
            last_activity_us_ = now_us_;
            input_note_ = true;
        }
        synth_.advance(now_us_);
        while (from_synth_.receive(now_us_, byte)) to_computer.push_back(byte);
        if (from_synth_.idle(now_us_) && synth_.next_output(now_us_, byte)) {
            from_synth_.send(byte, now_us_);
            traffic_.sent_by_synth(now_us_, byte);
            from_synth_busy_until_us_ = now_us_ + MIDI_BYTE_US;
            last_activity_us_ = now_us_;
        }
    }
}

void LiveSynth::from_computer(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        to_synth_.send(bytes[i], now_us_);
        to_synth_busy_until_us_ = std::max(to_synth_busy_until_us_, now_us_) + MIDI_BYTE_US;
    }
    if (count > 0) last_activity_us_ = now_us_;
}

void LiveSynth::start_dump() {
    synth_.start_handshake_dump(now_us_);
    last_activity_us_ = now_us_;
}

std::uint64_t LiveSynth::next_event_us() const {
    std::uint64_t due = UINT64_MAX;
    const auto consider = [&](std::uint64_t at_us) {
        due = std::min(due, std::max(at_us, now_us_ + 1));
    };
    consider(to_synth_.next_arrival_us());
    consider(from_synth_.next_arrival_us());
    const bool output_idle = from_synth_.idle(now_us_);
    if (!output_idle) consider(from_synth_.busy_until_us());
    // Before the first step the synthesizer has not been looked at.
    consider(stepped_ ? synth_.next_change_us(now_us_, output_idle) : now_us_ + 1);
    return due;
}

std::uint64_t LiveSynth::next_wake_us() const {
    const std::uint64_t due = next_event_us();
    if (due == UINT64_MAX) return NO_WAKE;
    // The first step of the grid at or after it.
    return now_us_ + (due - now_us_ + STEP_US - 1) / STEP_US * STEP_US;
}

bool LiveSynth::quiet_for(std::uint64_t duration_us) const {
    return !synth_.dump_running() && to_synth_busy_until_us_ <= now_us_ &&
           from_synth_busy_until_us_ <= now_us_ && now_us_ - last_activity_us_ >= duration_us;
}

bool LiveSynth::take_input_note() {
    const bool note = input_note_;
    input_note_ = false;
    return note;
}

}  // namespace d10sim
