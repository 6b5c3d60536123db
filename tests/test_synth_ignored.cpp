// The simulated D-10 passes some messages by without a word, as the real one
// does; it says why, to its observer and in its counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_sim_driver.h"

using namespace synth;

namespace {

// One way for a message to be passed by: the settings the unit starts with, the message sent to
// it, the reason whose count must then stand at 1, and the exact text of the report.
struct Case {
    const char* what;
    const char* settings;
    Bytes message;
    IgnoreReason reason;
    const char* text;
};

TEST(SimIgnored, EachMessageLeftUnansweredIsReportedWithItsReason) {
    const Bytes rq1_body = {0x05, 0x00, 0x00, 0x00, 0x00, 0x08};
    // F0, three ID bytes and the command make 5 bytes and the body 6 more, so the checksum is at
    // index 11. Flipping its lowest bit makes it wrong but leaves it a data byte, so the message
    // still runs to its F7.
    Bytes bad_checksum = with_checksum(0x10, 0x11, rq1_body);
    bad_checksum[11] ^= 0x01;
    // Address 00 00 00 and 600 data bytes, all zero: the checksum is 0 too.
    Bytes too_long(5 + 3 + 600 + 1, 0x00);
    too_long[0] = 0xF0;
    too_long[1] = 0x41;
    too_long[2] = 0x10;
    too_long[3] = 0x16;
    too_long[4] = 0x12;
    // With the F7 there are 610 bytes, 608 of them between F0 and F7 and so over the limit of 512.
    too_long.push_back(0xF7);
    // A note-on where the DT1's third address byte belongs.
    const Bytes cut = {0xF0, 0x41, 0x10, 0x16, 0x12, 0x05, 0x00, 0x90, 0x00, 0x01, 0x7A, 0xF7};
    // The lengths in the texts leave out the F0. The RQ1 without its size has 41 10 16 11, three
    // address bytes and the checksum, which makes 8; the cut DT1 has 41 10 16 12 05 00 before the
    // 90, which makes 6. The request for 2 bytes at 05 07 7F starts on the last byte of its area.
    const Case cases[] = {
        {"another unit", "", with_checksum(0x11, 0x11, rq1_body), IgnoreReason::wrong_device,
         "RQ1 ignored: wrong device ID 11H, the unit is 10H"},
        {"another model",
         "",
         {0xF0, 0x41, 0x10, 0x14, 0x11, 0xF7},
         IgnoreReason::other_model,
         "RQ1 ignored: another maker's or model's message"},
        {"a bad checksum", "", bad_checksum, IgnoreReason::bad_checksum,
         "RQ1 ignored: bad checksum"},
        {"an address the unit lacks", "",
         with_checksum(0x10, 0x11, {0x0A, 0x00, 0x00, 0x00, 0x00, 0x08}),
         IgnoreReason::unknown_address, "RQ1 ignored: unknown address 0A 00 00, 8 bytes"},
        {"a request running out of an area", "",
         with_checksum(0x10, 0x11, {0x05, 0x07, 0x7F, 0x00, 0x00, 0x02}),
         IgnoreReason::unknown_address, "RQ1 ignored: unknown address 05 07 7F, 2 bytes"},
        {"an RQ1 without its size", "", with_checksum(0x10, 0x11, {0x05, 0x00, 0x00}),
         IgnoreReason::wrong_length, "RQ1 ignored: wrong length, 8 bytes between F0 and F7"},
        {"too long a DT1", "", too_long, IgnoreReason::too_long,
         "DT1 ignored: too long, more than 512 bytes between F0 and F7"},
        {"a DT1 cut short by a note", "", cut, IgnoreReason::cut_short,
         "a message ignored: cut short by a status byte after 6 bytes"},
        {"a command it does not take", "", reply(0x41), IgnoreReason::unknown_command,
         "RQD ignored: not taken now"},
        {"a request while set silent", "answer_silent", with_checksum(0x10, 0x11, rq1_body),
         IgnoreReason::silent, "RQ1 ignored: the settings keep the unit silent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SynthBench bench(settings_from(c.settings));
        std::vector<std::string> texts;
        bench.synth.on_ignored(
            [&](const IgnoredMessage& ignored) { texts.push_back(ignored_message_text(ignored)); });
        EXPECT_EQ(bench.send_and_listen(c.message, 50), Bytes{});
        // Comparing the whole list also fails on a second report, for instance one for the bytes
        // that trail behind the cut.
        EXPECT_EQ(texts, std::vector<std::string>{c.text});
        EXPECT_EQ(bench.synth.ignored_count(c.reason), 1u);
    }
}

TEST(SimIgnored, AMessageTheUnitTakesIsNoneOfThem) {
    SynthBench bench;
    int reports = 0;
    bench.synth.on_ignored([&](const IgnoredMessage&) { ++reports; });
    const Bytes answer =
        bench.send_and_listen(with_checksum(0x10, 0x11, {0x05, 0x00, 0x00, 0x00, 0x00, 0x08}), 50);
    // The answer proves that the RQ1 was taken. A DT1 gets no answer even when it is stored, so
    // for the next message only the report counter can tell.
    EXPECT_FALSE(answer.empty());
    bench.send_and_listen(with_checksum(0x10, 0x12, {0x05, 0x00, 0x00, 0x01}), 50);
    EXPECT_EQ(reports, 0);
}

TEST(SimIgnored, ADt1WhileBusyAndAReplyBeforeTheDumpMessageIsOutAreReported) {
    SynthBench bench(settings_from("dt1_busy_ms=20"));
    const Bytes dt1 = with_checksum(0x10, 0x12, {0x05, 0x00, 0x00, 0x01});
    bench.send(dt1);
    // These 11 bytes take about 3.5 ms on the wire, so the second DT1 is complete well within the
    // 20 ms that the first keeps the unit busy.
    bench.send(dt1);
    // This also outlasts the busy time, which would otherwise run into the dump started below.
    bench.run_for_ms(50);
    EXPECT_EQ(bench.synth.ignored_count(IgnoreReason::busy), 1u);

    bench.synth.start_handshake_dump(bench.now_us);
    bench.send(ACK);  // the WSD is still on its way out
    bench.run_for_ms(1);
    EXPECT_EQ(bench.synth.ignored_count(IgnoreReason::early_reply), 1u);
}

}  // namespace
