#include "d10sim/live_synth.h"

#include <algorithm>

namespace {

// After the synthesizer's longest own delay it has answered, if it answers.
constexpr std::uint64_t ANSWER_MARGIN_US = 50000;

std::uint64_t longest_delay_us(const SynthSettings& settings)
{
    const std::uint32_t longest_ms = std::max({settings.reply_delay_ms, settings.answer_delay_ms,
                                               settings.delay_reply_ms, settings.dump_gap_ms});
    return std::uint64_t{longest_ms} * 1000 + ANSWER_MARGIN_US;
}

}  // namespace

LiveSynth::LiveSynth(Synth& synth, const SynthSettings& settings, std::uint64_t start_us)
    : synth_(synth),
      to_synth_(settings.to_synth_noise),
      from_synth_(settings.from_synth_noise),
      now_us_(start_us / STEP_US * STEP_US),
      last_activity_us_(now_us_),
      answer_window_us_(longest_delay_us(settings))
{
}

void LiveSynth::run_until(std::uint64_t now_us, std::vector<std::uint8_t>& to_computer)
{
    while (now_us_ + STEP_US <= now_us) {
        now_us_ += STEP_US;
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

void LiveSynth::from_computer(const std::uint8_t* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        to_synth_.send(bytes[i], now_us_);
        to_synth_busy_until_us_ = std::max(to_synth_busy_until_us_, now_us_) + MIDI_BYTE_US;
    }
    if (count > 0) last_activity_us_ = now_us_;
}

void LiveSynth::start_dump()
{
    synth_.start_handshake_dump(now_us_);
    last_activity_us_ = now_us_;
}

std::uint64_t LiveSynth::next_wake_us() const
{
    const bool active = synth_.dump_running() || to_synth_busy_until_us_ > now_us_ ||
                        from_synth_busy_until_us_ > now_us_ ||
                        now_us_ - last_activity_us_ < answer_window_us_;
    std::uint64_t wake = now_us_ + (active ? ACTIVE_TICK_US : IDLE_TICK_US);
    // A byte on its way to the computer is handed over when it arrives.
    if (from_synth_busy_until_us_ > now_us_) wake = std::min(wake, from_synth_busy_until_us_);
    return wake;
}

bool LiveSynth::quiet_for(std::uint64_t duration_us) const
{
    return !synth_.dump_running() && to_synth_busy_until_us_ <= now_us_ &&
           from_synth_busy_until_us_ <= now_us_ && now_us_ - last_activity_us_ >= duration_us;
}

bool LiveSynth::take_input_note()
{
    const bool note = input_note_;
    input_note_ = false;
    return note;
}
