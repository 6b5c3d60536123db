// The standalone simulator sleeps until its next step that has something to
// do. Woken only then, it must hand over every byte at the time a run of
// the synthesizer made step by step has it arrive.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "d10/message.h"
#include "d10sim/live_synth.h"
#include "test_sim_driver.h"

using namespace synth;
using namespace d10sim;

namespace {

TEST(LiveSynthWakes, WokenOnlyWhenItAsksItHandsOverWhatAStepByStepRunDoes) {
    const char* cases[] = {
        // A dump nobody answers: sending again after each time-out, until
        // the unit gives up; sensing in the pauses between. Then a request,
        // answered.
        "active_sensing",
        "active_sensing,sensing_inside,active_sensing_ms=7,dump_gap_ms=0",
        "dump_stray_bytes,from_synth_duplicate=0.01,from_synth_insert=0.01,noise_seed=4",
    };
    constexpr std::uint64_t REQUEST_US = 11'000'000;
    constexpr std::uint64_t END_US = 14'000'000;
    const Bytes request = d10::size_message(0x10, d10::RQ1, d10::TONE_MEMORY.start, 64);
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        const SynthSettings settings = settings_from(text);

        SynthBench reference(settings);
        reference.to_synth = Wire(settings.to_synth_noise);
        reference.from_synth = Wire(settings.from_synth_noise);
        reference.synth.start_handshake_dump(0);
        while (reference.now_us < REQUEST_US) reference.step();
        for (std::uint8_t byte : request) reference.to_synth.send(byte, reference.now_us);
        while (reference.now_us < END_US) reference.step();

        Synth synth(settings);
        LiveSynth live(synth, settings, 0);
        live.start_dump();
        std::vector<Arrival> handed_over;
        Bytes out;
        const auto run_to = [&](std::uint64_t until_us) {
            out.clear();
            live.run_until(until_us, out);
            for (std::uint8_t byte : out) handed_over.push_back({byte, live.now_us()});
        };
        int wakes = 0;
        bool requested = false;
        for (;;) {
            std::uint64_t wake = live.next_wake_us();
            if (!requested && wake > REQUEST_US) {
                run_to(REQUEST_US);
                live.from_computer(request.data(), request.size());
                requested = true;
                continue;
            }
            if (wake > END_US) break;
            run_to(wake);
            ++wakes;
        }

        for (std::size_t i = 0; i < handed_over.size() && i < reference.out.size(); ++i) {
            ASSERT_EQ(handed_over[i].byte, reference.out[i].byte) << i;
            ASSERT_EQ(handed_over[i].at_us, reference.out[i].at_us) << i;
        }
        ASSERT_EQ(handed_over.size(), reference.out.size());
        // About one wake for each byte's start and arrival, which mostly
        // fall together, not one for each step.
        EXPECT_GT(handed_over.size(), 200u);
        EXPECT_LT(wakes, static_cast<int>(2 * handed_over.size()) + 100);
    }
}

}  // namespace
