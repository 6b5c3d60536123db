/*
 * Checks how the simulated unit reads and writes its memory over MIDI without a handshake. An RQ1
 * names an address and a size and is answered with one or more DT1s; a DT1 sent to the unit is
 * stored without a reply. The tests build the expected answer from the memory itself and compare
 * it byte for byte with what the bench received. Further tests set faults that spoil answers or
 * stores, and check what a busy unit misses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "test_sim_driver.h"

using namespace synth;

namespace {

// The size goes out as three digits of 7 bits, the highest first: 600 becomes 00 04 58, as 4 * 128
// + 88 is 600. It must stay below 128 * 16384, or the first digit is no longer a data byte.
Bytes rq1(std::uint8_t high, std::uint8_t middle, std::uint8_t low, std::uint32_t size,
          std::uint8_t device = 0x10) {
    return with_checksum(
        device, 0x11,
        {high, middle, low, static_cast<std::uint8_t>(size / 16384),
         static_cast<std::uint8_t>(size / 128 % 128), static_cast<std::uint8_t>(size % 128)});
}

// The checksum covers address and data, so a message with changed data or address is still well
// formed.
Bytes dt1(std::uint8_t high, std::uint8_t middle, std::uint8_t low, const Bytes& data,
          std::uint8_t device = 0x10) {
    Bytes body = {high, middle, low};
    body.reserve(body.size() + data.size());
    body.insert(body.end(), data.begin(), data.end());
    return with_checksum(device, 0x12, body);
}

// Reads the cells directly, past the MIDI side, so that expected answers do not depend on the code
// under test there. The range may cross areas, as the addresses are linear.
Bytes memory_bytes(const SynthMemory& memory, std::uint32_t linear, std::uint32_t count) {
    Bytes bytes;
    for (std::uint32_t i = 0; i < count; ++i) bytes.push_back(memory.read(linear + i));
    return bytes;
}

// What came back within 400 ms (an answer of 600 bytes takes about 200 ms).
Bytes request(SynthBench& bench, const Bytes& message) {
    return bench.send_and_listen(message, 400);
}

TEST(SimRequest, AnRq1ForEightBytesIsAnsweredWithTheirDt1) {
    SynthBench bench;
    const Bytes timbre =
        memory_bytes(bench.synth.memory(), d10::linear_address(0x05, 0x00, 0x08), 8);
    // The request from the message catalogue, byte for byte.
    const Bytes request_bytes = {0xF0, 0x41, 0x10, 0x16, 0x11, 0x05, 0x00,
                                 0x08, 0x00, 0x00, 0x08, 0x6B, 0xF7};
    // Tests the helper itself, on which the other tests rely. The body adds up to 0x15, or 21, and
    // 128 - 21 is 107, the checksum 6B.
    ASSERT_EQ(rq1(0x05, 0x00, 0x08, 8), request_bytes);
    const Bytes answer = request(bench, request_bytes);
    EXPECT_EQ(answer, dt1(0x05, 0x00, 0x08, timbre));
    // 5 bytes of header, 3 of address, 8 of data, the checksum and the F7.
    ASSERT_EQ(answer.size(), 18u);
    EXPECT_TRUE(checksum_right(answer));
}

TEST(SimRequest, TheAnswerFollowsAfterTheAnswerDelay) {
    SynthBench bench(settings_from("answer_delay_ms=9"));
    bench.send(rq1(0x05, 0x00, 0x00, 8));
    // When send() returns, the F7 has only just been put on the wire; it is in one byte time
    // later, and the delay counts from there.
    const std::uint64_t in_us = bench.now_us + MIDI_BYTE_US;
    bench.run_for_ms(100);
    ASSERT_FALSE(bench.out.empty());
    EXPECT_GE(bench.out[0].at_us, in_us + 9000 + MIDI_BYTE_US);
    EXPECT_LE(bench.out[0].at_us, in_us + 9000 + MIDI_BYTE_US + 50);
}

TEST(SimRequest, ARequestAbove256BytesIsAnsweredInMessagesOfAtMost256) {
    SynthBench bench;
    request(bench, rq1(0x07, 0x00, 0x00, 600));
    // 600 bytes come as 256, 256 and 88. Each full message moves the address on by 256, which is 2
    // in the middle byte: 07 00 00, 07 02 00, 07 04 00.
    const std::vector<Bytes> answers = bench.messages();
    const SynthMemory& memory = bench.synth.memory();
    const std::uint32_t base = d10::linear_address(0x07, 0x00, 0x00);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], dt1(0x07, 0x00, 0x00, memory_bytes(memory, base, 256)));
    EXPECT_EQ(answers[1], dt1(0x07, 0x02, 0x00, memory_bytes(memory, base + 256, 256)));
    EXPECT_EQ(answers[2], dt1(0x07, 0x04, 0x00, memory_bytes(memory, base + 512, 88)));
}

// memcomp and memread read every area, the last bytes of each included.
TEST(SimRequest, EveryAreaAnswersUpToItsLastByte) {
    for (const d10::Area& area : d10::d10_memory_areas) {
        SCOPED_TRACE(area.name);
        SynthBench bench;
        // At most 256 bytes, so that the answer is a single DT1; a smaller area is read whole.
        const std::uint32_t size = std::min<std::uint32_t>(area.size(), 256);
        // end() is one past the last byte, so the range stops exactly at the end of the area.
        const std::uint32_t start = area.end() - size;
        const d10::SevenBitAddress at = d10::seven_bit_address(start);
        EXPECT_EQ(request(bench, rq1(at.high, at.middle, at.low, size)),
                  dt1(at.high, at.middle, at.low, memory_bytes(bench.synth.memory(), start, size)));
    }
}

TEST(SimRequest, ADt1IsStoredAndReadsBack) {
    SynthBench bench;
    const Bytes record = {0x01, 0x3F, 0x18, 0x32, 0x0C, 0x03, 0x01, 0x00};
    // Silence is right here, as a DT1 is not acknowledged; the RQ1 that follows shows that it was
    // stored.
    EXPECT_TRUE(request(bench, dt1(0x05, 0x00, 0x08, record)).empty());
    EXPECT_EQ(request(bench, rq1(0x05, 0x00, 0x08, 8)), dt1(0x05, 0x00, 0x08, record));
}

TEST(SimRequest, MessagesTheUnitCannotTakeAreIgnored) {
    Bytes bad_dt1 = dt1(0x05, 0x00, 0x08, {0x7F, 0x7F});
    bad_dt1[bad_dt1.size() - 2] ^= 0x01;
    Bytes bad_rq1 = rq1(0x05, 0x00, 0x08, 8);
    bad_rq1[bad_rq1.size() - 2] ^= 0x01;
    // A request that is only partly inside is not cut to fit but ignored as a whole: of the 8
    // bytes from 10 00 30 only two exist. A size of 0 gets no answer either.
    const Bytes cases[] = {
        bad_dt1,
        dt1(0x05, 0x00, 0x08, {0x7F, 0x7F}, 0x11),
        dt1(0x06, 0x00, 0x00, {0x7F, 0x7F}),
        bad_rq1,
        rq1(0x05, 0x00, 0x08, 8, 0x11),
        rq1(0x06, 0x00, 0x00, 8),
        rq1(0x10, 0x00, 0x30, 8),  // runs past the end of the system area
        rq1(0x05, 0x00, 0x08, 0),
        // An F0 inside ends the message unfinished.
        {0xF0, 0x41, 0x10, 0x16, 0x12, 0x05, 0xF0, 0x00, 0x08, 0x7F, 0x7F, 0x73, 0xF7},
    };
    for (const Bytes& message : cases) {
        // Each message gets a new unit, so nothing left over from one can affect the next.
        SynthBench bench;
        const SynthMemory before = bench.synth.memory();
        EXPECT_TRUE(request(bench, message).empty());
        EXPECT_EQ(bench.synth.memory(), before);
    }
}

TEST(SimRequest, RequestFaultsShapeTheAnswers) {
    SynthBench plain;
    const Bytes right = request(plain, rq1(0x05, 0x00, 0x08, 8));
    // Leaves the 8 data bytes: 5 of header and 3 of address go at the front, the checksum and the
    // F7 at the back.
    const Bytes timbre = Bytes(right.begin() + 8, right.end() - 2);
    Bytes changed_timbre = timbre;
    changed_timbre[0] ^= 0x01;
    Bytes wrong_checksum = right;
    // The mask turns 7F + 1 into 0, so the wrong checksum is still a data byte.
    wrong_checksum[wrong_checksum.size() - 2] =
        (wrong_checksum[wrong_checksum.size() - 2] + 1) & 0x7F;
    Bytes note_first = {0x90, 0x3C, 0x64, 0x80, 0x3C, 0x40};
    note_first.insert(note_first.end(), right.begin(), right.end());
    Bytes foreign_first = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    foreign_first.insert(foreign_first.end(), right.begin(), right.end());
    Bytes as_dat = right;
    // The checksum does not cover the command, so the message stays valid with only its kind
    // changed.
    as_dat[4] = 0x42;

    struct Case {
        const char* settings;
        Bytes first;   // the answer to the first request
        Bytes second;  // and to the next
    };
    // The settings with "=1" spoil only the first answer, the other faults both. The request
    // covers 05 00 08 to 05 00 0F, so silent_address=05000F falls on its last byte and silences
    // it, while 050010 is the first address past it and changes nothing.
    const Case cases[] = {
        {"answer_change=1", dt1(0x05, 0x00, 0x08, changed_timbre), right},
        {"answer_bad_checksum=1", wrong_checksum, right},
        {"answer_device_id=0x11", dt1(0x05, 0x00, 0x08, timbre, 0x11),
         dt1(0x05, 0x00, 0x08, timbre, 0x11)},
        {"answer_wrong_address", dt1(0x05, 0x00, 0x09, timbre), dt1(0x05, 0x00, 0x09, timbre)},
        {"answer_command=0x42", as_dat, as_dat},
        {"answer_traffic=note", note_first, note_first},
        {"answer_traffic=exclusive", foreign_first, foreign_first},
        {"answer_silent", {}, {}},
        {"silent_address=05000F", {}, {}},
        {"silent_address=050010", right, right},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        SynthBench bench(settings_from(c.settings));
        EXPECT_EQ(request(bench, rq1(0x05, 0x00, 0x08, 8)), c.first);
        EXPECT_EQ(request(bench, rq1(0x05, 0x00, 0x08, 8)), c.second);
    }
}

TEST(SimRequest, AnIgnoredAddressNeverReadsBackAsWritten) {
    SynthBench bench(settings_from("ignore_write_address=05000A"));
    const std::uint32_t cell = d10::linear_address(0x05, 0x00, 0x0A);
    const std::uint8_t old = bench.synth.memory().read(cell);
    // The first value is the one already in the cell. If the unit merely skipped the write, that
    // value would read back as written, so the cell must come to hold something else.
    for (const std::uint8_t value : {old, static_cast<std::uint8_t>(old ^ 0x10)}) {
        const Bytes record = {0x00, 0x01, value, 0x32, 0x02, 0x02, 0x00, 0x00};
        request(bench, dt1(0x05, 0x00, 0x08, record));
        const Bytes back =
            memory_bytes(bench.synth.memory(), d10::linear_address(0x05, 0x00, 0x08), 8);
        EXPECT_NE(back[2], value);
        // The neighbouring byte is stored as usual: only the one address is affected.
        EXPECT_EQ(back[1], 0x01);
    }
}

TEST(SimRequest, AMessageThatComesWhileADt1IsStoredIsLost) {
    SynthBench bench(settings_from("dt1_busy_ms=20"));
    bench.send(dt1(0x05, 0x00, 0x08, {0x01}));
    // The 13 bytes of the RQ1 take about 4.2 ms, so it is complete while the unit is still busy
    // and is dropped, not kept for later.
    EXPECT_TRUE(request(bench, rq1(0x05, 0x00, 0x08, 1)).empty());

    SynthBench later(settings_from("dt1_busy_ms=20"));
    later.send(dt1(0x05, 0x00, 0x08, {0x01}));
    // After this wait the RQ1 still needs its own time on the wire, so it is complete only when
    // the 20 ms are over.
    later.run_for_ms(20);
    EXPECT_EQ(request(later, rq1(0x05, 0x00, 0x08, 1)), dt1(0x05, 0x00, 0x08, {0x01}));
}

}  // namespace
