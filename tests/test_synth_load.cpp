/*
 * Sends the messages of a handshake load to the simulated unit and checks the reply to each and
 * what the memory holds afterwards. A transfer is a WSD, then DATs carrying an address and data,
 * then an EOD; the unit replies with ACK, ERR or RJC, or keeps silent. SynthBench carries the
 * bytes both ways on a simulated clock, so replies can be timed in microseconds. The fault tests
 * make the unit reply wrongly on purpose, by way of settings.
 */
#include <gtest/gtest.h>

#include <string>

#include "test_sim_driver.h"

using namespace synth;

namespace {

// What came back within 200 ms.
Bytes send_and_listen(SynthBench& bench, const Bytes& message) {
    return bench.send_and_listen(message, 200);
}

const Bytes WSD = with_checksum(0x10, 0x40, {0x10, 0x00, 0x00, 0x01, 0x31, 0x06});
// An EOD is a bare command without body or checksum, so the builder for replies serves for it too.
const Bytes EOD = reply(0x45);

// The checksum is worked out over address and data together, so a DAT built here is well formed
// whatever its address, and only the unit's own checks can refuse it.
Bytes dat(std::uint8_t high, std::uint8_t middle, std::uint8_t low, const Bytes& data,
          std::uint8_t device = 0x10) {
    Bytes body = {high, middle, low};
    body.insert(body.end(), data.begin(), data.end());
    return with_checksum(device, 0x42, body);
}

TEST(SimLoad, ADumpOfOneSynthesizerLoadsIntoAnotherAndMakesItsMemoryEqual) {
    SynthBench source;
    // Steps of 9 spread the changes out, and i % 128 keeps each value a data byte. The area at 07
    // 00 00 has 4864 bytes, so from i = 541 (offset 4869) the writes fall outside it and are
    // dropped.
    for (std::uint32_t i = 0; i < 600; ++i)
        source.synth.memory().write(d10::linear_address(0x07, 0x00, 0x00) + i * 9, i % 128);
    // This cell and the next are the last bytes of their areas, so a dump that stops one byte
    // short leaves a difference.
    source.synth.memory().write(d10::linear_address(0x10, 0x00, 0x31), 0x55);
    source.synth.memory().write(d10::linear_address(0x09, 0x02, 0x53), 0x66);
    source.synth.start_handshake_dump(0);
    std::vector<Bytes> dump = receive_dump(source, answer_like_memgrab);

    SynthBench target;
    // If the two were equal from the start, a load that stores nothing would pass.
    ASSERT_NE(target.synth.memory(), source.synth.memory());
    for (const Bytes& message : dump) ASSERT_EQ(send_and_listen(target, message), ACK);
    EXPECT_EQ(target.synth.memory().first_difference(source.synth.memory()), -1);
}

TEST(SimLoad, TheReplyFollowsTheMessageAfterTheReplyDelay) {
    SynthBench bench(settings_from("reply_delay_ms=7"));
    bench.send(WSD);
    // send() returns as the F7 is put on the wire, and the byte has arrived one byte time later.
    const std::uint64_t sent_us = bench.now_us + MIDI_BYTE_US;  // the F7 is in
    bench.run_for_ms(100);
    ASSERT_EQ(bench.output(), ACK);
    // The time noted for a byte is that of its arrival, so the first reply byte adds its own byte
    // time to the 7 ms of delay.
    EXPECT_GE(bench.out[0].at_us, sent_us + 7000 + MIDI_BYTE_US);
    EXPECT_LE(bench.out[0].at_us, sent_us + 7000 + MIDI_BYTE_US + 50);
}

TEST(SimLoad, ADatMayRunAcrossRecordsAndAreas) {
    SynthBench bench;
    // The last 4 bytes of tone memory and the first 4 of rhythm set-up.
    ASSERT_EQ(send_and_listen(bench, dat(0x08, 0x7F, 0x7C, {1, 2, 3, 4, 5, 6, 7, 8})), ACK);
    // Linear addresses run on over the border: 08 7F 7C plus 4 is 09 00 00, which must hold 5.
    for (std::uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(bench.synth.memory().read(d10::linear_address(0x08, 0x7F, 0x7C) + i), i + 1);
}

TEST(SimLoad, BadMessagesAreRefusedAndChangeNothing) {
    struct Case {
        const char* what;
        Bytes message;
        Bytes answer;
    };
    Bytes bad_checksum = dat(0x05, 0x00, 0x00, {9, 9, 9, 9});
    bad_checksum[bad_checksum.size() - 2] ^= 0x01;
    // ERR answers a message that is malformed, RJC a well-formed one whose address the unit lacks.
    // One for another unit gets no reply, as that unit would have to give it.
    const Case cases[] = {
        {"wrong checksum", bad_checksum, ERR},
        {"another unit", dat(0x05, 0x00, 0x00, {9, 9, 9, 9}, 0x11), {}},
        {"outside the memory", dat(0x06, 0x00, 0x00, {9, 9, 9, 9}), RJC},
        {"no data", with_checksum(0x10, 0x42, {0x05, 0x00, 0x00}), ERR},
        {"EOD with a body", with_checksum(0x10, 0x45, {0x05}), ERR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SynthBench bench;
        const SynthMemory before = bench.synth.memory();
        EXPECT_EQ(send_and_listen(bench, c.message), c.answer);
        EXPECT_EQ(bench.synth.memory(), before);
    }
}

TEST(SimLoad, LoadFaultsShapeTheReplies) {
    const Bytes data = dat(0x05, 0x00, 0x08, {0x01, 0x02});
    // The byte lost by default is at index 4, the command.
    const Bytes ACK_WITHOUT_COMMAND = {0xF0, 0x41, 0x10, 0x16, 0xF7};
    const Bytes ACK_FROM_18 = reply(0x43, 0x11);
    struct Case {
        const char* settings;
        std::vector<Bytes> messages;
        std::vector<Bytes> replies;
    };
    // Messages count from 1 with the WSD, and a DAT sent again after an ERR keeps its number. So
    // with load_err_message=2 and load_err_times=2 the three copies of the DAT get ERR, ERR and
    // ACK, and the EOD is no longer affected.
    const Case cases[] = {
        {"load_err_message=2,load_err_times=2",
         {WSD, data, data, data, EOD},
         {ACK, ERR, ERR, ACK, ACK}},
        // The fault belongs to every transfer that a WSD opens.
        {"load_rjc_message=2", {WSD, data, WSD, data}, {ACK, RJC, ACK, RJC}},
        {"load_reply_device_id=0x11", {WSD, data, EOD}, {ACK_FROM_18, ACK_FROM_18, ACK_FROM_18}},
        // Only the first reply to the message; a lost ACK still counts as one.
        {"lose_reply_message=2", {WSD, data, data, EOD}, {ACK, ACK_WITHOUT_COMMAND, ACK, ACK}},
        {"load_silent", {WSD, data, EOD}, {{}, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        SynthBench bench(settings_from(c.settings));
        std::vector<Bytes> replies;
        for (const Bytes& message : c.messages) replies.push_back(send_and_listen(bench, message));
        EXPECT_EQ(replies, c.replies);
    }
}

TEST(SimLoad, ADelayedReplyByteArrivesLate) {
    SynthBench bench(settings_from("delay_reply_message=1,delay_reply_byte=4,delay_reply_ms=50"));
    bench.send(WSD);
    bench.run_for_ms(200);
    ASSERT_EQ(bench.output(), ACK);
    // delay_reply_byte counts from 0: the gap of 50 ms lies between out[3] and out[4], and the
    // byte before it still comes at the normal pace.
    EXPECT_GE(bench.out[4].at_us - bench.out[3].at_us, 50000u);
    EXPECT_LE(bench.out[3].at_us - bench.out[2].at_us, MIDI_BYTE_US + SynthBench::STEP_US);
}

}  // namespace
