// The standalone simulator's real-time runner, driven with given times:
// the cable's pace both ways, catching up after a late wake, when it wants
// to be woken, the traffic figures, and the panel's summary.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "d10/message.h"
#include "d10/records.h"
#include "d10sim/live_synth.h"
#include "d10sim/panel.h"
#include "synth/memory.h"
#include "synth/settings.h"
#include "synth/synth.h"

using namespace synth;
using namespace d10sim;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t START_US = 5'000'000;

// RQ1 (13 bytes) for one tone record, 246 bytes at 08 00 00; the answer is
// one DT1 of 256 bytes.
Bytes tone_request() {
    return d10::size_message(0x10, d10::RQ1, d10::TONE_MEMORY.start, d10::TONE_RECORD_BYTES);
}

struct Arrival {
    std::uint8_t byte;
    std::uint64_t at_us;
};

// Runs in small steps and notes when each byte reached the computer's end.
std::vector<Arrival> run_stepwise(LiveSynth& live, std::uint64_t until_us, std::uint64_t step_us) {
    std::vector<Arrival> arrivals;
    Bytes out;
    for (std::uint64_t t = live.now_us(); t <= until_us; t += step_us) {
        out.clear();
        live.run_until(t, out);
        for (std::uint8_t byte : out) arrivals.push_back({byte, t});
    }
    return arrivals;
}

TEST(LiveSynth, AnAnswerReachesTheComputerOneByteEvery320usAfterTheAnswerDelay) {
    SynthSettings settings;
    Synth synth(settings);
    LiveSynth live(synth, settings, START_US);
    const Bytes request = tone_request();
    live.from_computer(request.data(), request.size());

    const std::vector<Arrival> arrivals =
        run_stepwise(live, START_US + 200'000, LiveSynth::STEP_US);
    ASSERT_EQ(arrivals.size(), 256u);
    EXPECT_EQ(arrivals.front().byte, 0xF0);
    EXPECT_EQ(arrivals.back().byte, 0xF7);
    // The request crosses in 13 byte times; the answer's first byte starts
    // after the answer delay and is in one byte time later.
    EXPECT_EQ(arrivals.front().at_us, START_US + request.size() * MIDI_BYTE_US +
                                          settings.answer_delay_ms * 1000 + MIDI_BYTE_US);
    for (std::size_t i = 1; i < arrivals.size(); ++i)
        ASSERT_EQ(arrivals[i].at_us - arrivals[i - 1].at_us, MIDI_BYTE_US) << i;
}

TEST(LiveSynth, AProcessThatWakesLateGetsTheSameBytesAndLatenessDoesNotAddUp) {
    SynthSettings settings;
    Synth early_synth(settings);
    Synth late_synth(settings);
    LiveSynth early(early_synth, settings, START_US);
    LiveSynth late(late_synth, settings, START_US);
    const Bytes request = tone_request();
    early.from_computer(request.data(), request.size());
    late.from_computer(request.data(), request.size());

    const std::vector<Arrival> on_time =
        run_stepwise(early, START_US + 200'000, LiveSynth::STEP_US);
    // Woken every 7 ms, far more than a byte's time.
    const std::vector<Arrival> woken_late = run_stepwise(late, START_US + 200'000, 7000);
    ASSERT_EQ(woken_late.size(), on_time.size());
    for (std::size_t i = 0; i < on_time.size(); ++i) {
        ASSERT_EQ(woken_late[i].byte, on_time[i].byte) << i;
        // Each byte is handed over at the first wake after its arrival,
        // never later.
        ASSERT_GE(woken_late[i].at_us, on_time[i].at_us) << i;
        ASSERT_LT(woken_late[i].at_us - on_time[i].at_us, 7000u) << i;
    }
    EXPECT_EQ(late.traffic().last_us(), early.traffic().last_us());
}

TEST(LiveSynth, BytesFromTheComputerCrossTheCableAtMidiSpeed) {
    SynthSettings settings;
    Synth synth(settings);
    LiveSynth live(synth, settings, START_US);
    const std::uint8_t value =
        static_cast<std::uint8_t>(synth.memory().read(d10::TIMBRE_MEMORY.start) ^ 1);
    const Bytes write = d10::data_message(0x10, d10::DT1, d10::TIMBRE_MEMORY.start, &value, 1);
    ASSERT_EQ(write.size(), 11u);
    live.from_computer(write.data(), write.size());
    Bytes out;
    // The message's F7 is in after 11 byte times, not before.
    live.run_until(START_US + 11 * MIDI_BYTE_US - 1, out);
    EXPECT_NE(synth.memory().read(d10::TIMBRE_MEMORY.start), value);
    live.run_until(START_US + 11 * MIDI_BYTE_US, out);
    EXPECT_EQ(synth.memory().read(d10::TIMBRE_MEMORY.start), value);
    EXPECT_TRUE(live.take_input_note());
    EXPECT_FALSE(live.take_input_note());
}

TEST(LiveSynth, ItWantsToBeWokenWhenSomethingIsDueAndNeverWhenIdle) {
    SynthSettings settings;
    Synth synth(settings);
    LiveSynth live(synth, settings, START_US);
    // A first look at the synthesizer, then nothing until the computer sends.
    EXPECT_EQ(live.next_wake_us(), live.now_us() + LiveSynth::STEP_US);
    Bytes out;
    live.run_until(START_US + 1'000'000, out);
    EXPECT_EQ(live.next_wake_us(), LiveSynth::NO_WAKE);
    EXPECT_TRUE(live.quiet_for(500'000));

    live.start_dump();
    EXPECT_EQ(live.next_wake_us(), live.now_us() + LiveSynth::STEP_US);
    live.run_until(live.now_us() + LiveSynth::STEP_US, out);
    const std::uint64_t started_us = live.now_us();
    EXPECT_FALSE(live.quiet_for(0));
    // The WSD's first byte is on its way: woken at its arrival, when the
    // second one starts.
    EXPECT_EQ(live.next_wake_us(), started_us + MIDI_BYTE_US);
    live.run_until(live.next_wake_us(), out);
    EXPECT_EQ(out, Bytes{0xF0});

    SynthSettings sensing_settings;
    sensing_settings.active_sensing = true;
    Synth sensing_synth(sensing_settings);
    LiveSynth sensing(sensing_synth, sensing_settings, START_US);
    out.clear();
    sensing.run_until(START_US + 1'000'000, out);
    ASSERT_FALSE(out.empty());
    // The FE in transit arrives within a byte's time, or the next one
    // starts once the interval has passed.
    const std::uint64_t wake = sensing.next_wake_us();
    EXPECT_GT(wake, sensing.now_us());
    EXPECT_LE(wake, sensing.now_us() + sensing_settings.active_sensing_ms * 1000);
}

TEST(LiveSynth, TheWireLimitIsTheBytesBothWaysAtMidiSpeedAndTheSynthesizersOwnDelay) {
    SynthSettings settings;
    Synth synth(settings);
    LiveSynth live(synth, settings, START_US);
    const Bytes request = tone_request();
    live.from_computer(request.data(), request.size());
    run_stepwise(live, START_US + 200'000, LiveSynth::STEP_US);

    const TrafficMeter& traffic = live.traffic();
    EXPECT_EQ(traffic.to_synth_bytes(), 13u);
    EXPECT_EQ(traffic.from_synth_bytes(), 256u);
    EXPECT_EQ(traffic.synth_delays_us(), settings.answer_delay_ms * 1000);
    EXPECT_EQ(traffic.wire_limit_us(), (13 + 256) * MIDI_BYTE_US + settings.answer_delay_ms * 1000);
    // A computer that answers at once: the exchange takes just that long.
    EXPECT_EQ(traffic.last_us() - traffic.first_us(), traffic.wire_limit_us());
}

TEST(LiveSynth, ActiveSensingIsCountedApartFromTheTraffic) {
    SynthSettings settings;
    settings.active_sensing = true;
    Synth synth(settings);
    LiveSynth live(synth, settings, START_US);
    Bytes out;
    live.run_until(START_US + 1'000'000, out);
    EXPECT_GE(out.size(), 3u);
    for (std::uint8_t byte : out) EXPECT_EQ(byte, d10::ACTIVE_SENSING);
    EXPECT_EQ(live.traffic().sensing_bytes(), out.size());
    EXPECT_EQ(live.traffic().wire_limit_us(), 0u);
}

TEST(Panel, TheSummaryNamesEveryToneAndPatch) {
    SynthMemory memory;
    const char name[] = "Test\x01Tone ";
    for (std::uint32_t i = 0; i < 10; ++i)
        memory.write(d10::TONE_MEMORY.start + 3 * d10::TONE_STRIDE + i,
                     static_cast<std::uint8_t>(name[i]));
    EXPECT_EQ(memory_name(memory, d10::TONE_MEMORY.start + 3 * d10::TONE_STRIDE, 10), "Test.Tone");

    const std::string summary = memory_summary(memory, "Tones:", "Patches:");
    EXPECT_NE(summary.find("i04 Test.Tone"), std::string::npos) << summary;
    for (std::uint32_t tone : {0u, 63u}) {
        const std::string label = (tone < 9 ? "i0" : "i") + std::to_string(tone + 1) + " ";
        EXPECT_NE(
            summary.find(label +
                         memory_name(memory, d10::TONE_MEMORY.start + tone * d10::TONE_STRIDE, 10)),
            std::string::npos)
            << label;
    }
    for (std::uint32_t patch : {0u, 127u}) {
        const std::string patch_name =
            memory_name(memory, d10::PATCH_MEMORY.start + patch * d10::PATCH_RECORD_BYTES + 21, 16);
        ASSERT_FALSE(patch_name.empty());
        EXPECT_NE(summary.find(d10::panel_number(d10::RecordKind::patch, static_cast<int>(patch)) +
                               " " + patch_name),
                  std::string::npos)
            << patch;
    }
}

}  // namespace
