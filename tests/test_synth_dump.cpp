/*
 * Runs the simulated synthesizer's handshake dump against a receiver whose answers the tests
 * choose, and checks the messages that come out. dump_with starts a dump and lets receive_dump
 * step the bench's clock; a received message goes to the answer function, and the reply goes back
 * over the cable and steers the dump. The plain dump is held against packets worked out by hand
 * and against the library's own dump, the others against refusals, silence and faults switched on
 * by a settings text. The bench keeps the raw output, so timing and bytes outside the messages can
 * be checked afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "d10/dump_file.h"
#include "synth/dump.h"
#include "test_sim_driver.h"

using namespace synth;

namespace {

// Address bytes carry seven bits each, so 09 02 00 is 9 * 16384 + 2 * 128 = 147712. The message
// must have at least eight bytes.
std::uint32_t address_of(const Bytes& message) {
    return message[5] * 16384u + message[6] * 128u + message[7];
}

std::vector<Bytes> dump_with(SynthBench& bench, const DumpAnswer& answer) {
    bench.synth.start_handshake_dump(bench.now_us);
    return receive_dump(bench, answer);
}

std::vector<Bytes> accepted(const std::vector<Bytes>& messages) {
    std::vector<Bytes> good;
    for (const Bytes& message : messages)
        if (acceptable(message)) good.push_back(message);
    return good;
}

struct Packet {
    std::uint32_t address;
    std::uint32_t size;
};

// The dump's runs cut by hand: system area, timbre memory, patch memory,
// then tone memory and rhythm set-up as one run.
std::vector<Packet> expected_packets() {
    std::vector<Packet> packets = {{0x10 * 16384, 50}};
    for (std::uint32_t i = 0; i < 4; ++i) packets.push_back({0x05 * 16384 + i * 256, 256});
    for (std::uint32_t i = 0; i < 19; ++i) packets.push_back({0x07 * 16384 + i * 256, 256});
    // Tone memory fills 64 of these blocks, 16384 bytes, and the 65th starts at 09 00 00: the run
    // crosses that border without a short packet. All sizes together make 50 + 88 * 256 + 84 =
    // 22662.
    for (std::uint32_t i = 0; i < 65; ++i) packets.push_back({0x08 * 16384 + i * 256, 256});
    packets.push_back({0x09 * 16384 + 2 * 128, 84});  // 09 02 00 to 09 02 53
    return packets;
}

TEST(SimDump, AllSendsWsdThePacketsOfEachAreaInOrderThenEod) {
    SynthBench bench;
    const std::vector<Bytes> messages = dump_with(bench, answer_like_memgrab);
    const std::vector<Packet> packets = expected_packets();
    ASSERT_EQ(messages.size(), packets.size() + 2);

    // WSD: the first address and the size of all 22662 bytes, 01 31 06.
    EXPECT_EQ(messages.front(), with_checksum(0x10, 0x40, {0x10, 0x00, 0x00, 0x01, 0x31, 0x06}));
    EXPECT_EQ(messages.back(), reply(0x45));

    for (std::size_t i = 0; i < packets.size(); ++i) {
        const Bytes& message = messages[i + 1];
        SCOPED_TRACE("packet " + std::to_string(i));
        ASSERT_EQ(message[4], 0x42);
        EXPECT_LE(message.size(), 300u);
        EXPECT_EQ(address_of(message), packets[i].address);
        // Ten bytes surround the data: five of head, three of address, the checksum and the F7. A
        // full packet is thus 266 bytes long.
        ASSERT_EQ(message.size(), packets[i].size + 10);
        EXPECT_TRUE(checksum_right(message));
        for (std::uint32_t k = 0; k < packets[i].size; ++k)
            ASSERT_EQ(message[8 + k], bench.synth.memory().read(packets[i].address + k));
    }
    EXPECT_FALSE(bench.synth.dump_running());
}

// The library's dump of an image is the simulator's, message for message:
// the form memgrab writes and memput sends.
TEST(SimDump, IsTheLibrarysHandshakeDumpOfTheSameMemory) {
    const SynthMemory memory;
    d10::MemoryImage image;
    for (const d10::Area& area : d10::memory_areas)
        for (std::uint32_t a = area.start; a < area.end(); ++a) image.write(a, memory.read(a));
    for (std::uint8_t device : {0x10, 0x1F}) {
        SynthSettings settings;
        settings.unit_device_id = device;
        std::vector<Bytes> simulated;
        for (const DumpMessage& message : build_handshake_dump(memory, settings))
            simulated.push_back(message.bytes);
        EXPECT_EQ(d10::handshake_dump_messages(image, device), simulated);
    }
}

TEST(SimDump, AMessageAnsweredWithErrComesAgainUnchanged) {
    SynthBench bench;
    int replies = 0;
    const std::vector<Bytes> messages =
        dump_with(bench, [&](const Bytes&) { return ++replies == 3 ? ERR : ACK; });
    // The third reply is for the second DAT, messages[2]; its repetition follows as messages[3]
    // and adds one to the usual 92 messages.
    ASSERT_EQ(messages.size(), expected_packets().size() + 3);
    EXPECT_EQ(messages[2], messages[3]);
    EXPECT_EQ(messages.back(), reply(0x45));
}

TEST(SimDump, RjcFromTheReceiverStopsTheDump) {
    SynthBench bench;
    int replies = 0;
    const std::vector<Bytes> messages =
        dump_with(bench, [&](const Bytes&) { return ++replies == 5 ? RJC : ACK; });
    EXPECT_EQ(messages.size(), 5u);
    EXPECT_FALSE(bench.synth.dump_running());
}

TEST(SimDump, ErrAfterErrEndsTheDumpWithRjc) {
    SynthBench bench;
    const std::vector<Bytes> messages = dump_with(bench, [](const Bytes&) { return ERR; });
    // The default limit: the fifth ERR for the WSD is answered with RJC.
    ASSERT_EQ(messages.size(), 6u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(messages[i][4], 0x40);
    EXPECT_EQ(messages[5], RJC);
}

TEST(SimDump, WithoutRepliesTheMessageGoesAgainAfterTheTimeOutUntilTheDumpGivesUp) {
    SynthBench bench(settings_from("dump_reply_timeout_ms=100,dump_give_up_ms=1000"));
    // An ACK from unit 18 is no reply to a unit-17 dump.
    const std::vector<Bytes> messages =
        dump_with(bench, [](const Bytes&) { return reply(0x43, 0x11); });
    // One round is the 13-byte WSD, about 4 ms, and the 100 ms time-out, so roughly ten fit into
    // the 1000 ms before the dump gives up. The bounds leave some room on both sides.
    ASSERT_GE(messages.size(), 8u);
    ASSERT_LE(messages.size(), 11u);
    for (const Bytes& message : messages) EXPECT_EQ(message[4], 0x40);

    // Each sending starts a time-out after the one before has gone out.
    std::vector<std::uint64_t> starts_us;
    for (const Arrival& arrival : bench.out)
        if (arrival.byte == 0xF0) starts_us.push_back(arrival.at_us);
    const std::uint64_t wsd_us = 13 * MIDI_BYTE_US;
    EXPECT_GE(starts_us[1] - starts_us[0], wsd_us + 100000);
    EXPECT_LE(starts_us[1] - starts_us[0], wsd_us + 101000);
    EXPECT_FALSE(bench.synth.dump_running());
}

// `shows` is given the raw stream and not the received messages, because some faults lie between
// messages or are skipped by the receiver. It proves that the fault took place where no ERR gives
// it away.
struct DumpFault {
    const char* settings;
    int errs;  // ERR replies the dump saver's rules give
    std::function<bool(const Bytes& stream)> shows;
};

bool holds(const Bytes& stream, const Bytes& part) {
    return std::search(stream.begin(), stream.end(), part.begin(), part.end()) != stream.end();
}

// Each fault is answered as the dump saver would; the dump then still brings
// every message, accepted once.
TEST(SimDump, FaultsCostErrRepliesAndTheDumpStillArrivesWhole) {
    SynthBench clean;
    const std::vector<Bytes> reference = accepted(dump_with(clean, answer_like_memgrab));

    const DumpFault faults[] = {
        {"dump_bad_checksum=3", 1, [](const Bytes&) { return true; }},
        {"dump_inner_f0=3", 1, [](const Bytes&) { return true; }},
        {"dump_lose_f7=3", 1, [](const Bytes&) { return true; }},
        {"dump_extra_message=3", 1, [](const Bytes& s) { return holds(s, reply(0x4F)); }},
        {"dump_extra_message=3,dump_extra_command=0x43", 1,
         [](const Bytes& s) { return holds(s, reply(0x43)); }},
        {"dump_short_message=3", 1,
         [](const Bytes& s) {
             // Four bytes are fewer than the six `acceptable` asks for, which is where the one ERR
             // comes from.
             return holds(s, {0xF0, 0x41, 0x10, 0xF7});
         }},
        {"dump_stray_bytes", 0,
         [](const Bytes& s) {
             // The 35, F7 and 00 come between the F7 of one message and the F0 of the next. The
             // receiver passes over bytes outside a message, so no ERR is due.
             return holds(s, {0xF7, 0x35, 0xF7, 0x00, 0xF0});
         }},
        {"active_sensing,sensing_inside,active_sensing_ms=20", 0,
         [](const Bytes& s) { return holds(s, {0xFE}); }},
    };
    for (const DumpFault& fault : faults) {
        SCOPED_TRACE(fault.settings);
        SynthBench bench(settings_from(fault.settings));
        int errs = 0;
        const std::vector<Bytes> messages = dump_with(bench, [&](const Bytes& message) {
            const std::optional<Bytes> answer = answer_like_memgrab(message);
            if (answer == ERR) ++errs;
            return answer;
        });
        EXPECT_EQ(errs, fault.errs);
        // Equality here rules out a message lost, changed, out of order or accepted twice.
        EXPECT_EQ(accepted(messages), reference);
        EXPECT_TRUE(fault.shows(bench.output()));
    }
}

TEST(SimDump, ALostF7MakesTheReceiverSeeOneLongMessageThatEndsWithTheRepetition) {
    SynthBench bench(settings_from("dump_lose_f7=2"));
    const std::vector<Bytes> messages = dump_with(bench, answer_like_memgrab);
    // The first DAT without its F7, then after the time-out the whole DAT:
    // to the receiver one message with an F0 inside, bad; then the DAT again.
    ASSERT_GE(messages.size(), 3u);
    // The first DAT has 50 data bytes and is 60 long. Its first sending brings 59 bytes, at 0 to
    // 58, which puts the F0 of the repetition at 59 and makes 119 in all.
    EXPECT_EQ(messages[1].size(), 2 * 60u - 1);
    EXPECT_EQ(messages[1][59], 0xF0);
    EXPECT_FALSE(acceptable(messages[1]));
    EXPECT_EQ(messages[2].size(), 60u);
    EXPECT_TRUE(acceptable(messages[2]));
}

TEST(SimDump, AnotherUnitsDumpIsRefusedByTheSaverAndEndsWithRjc) {
    SynthBench bench(settings_from("dump_device_id=0x11"));
    const std::vector<Bytes> messages = dump_with(bench, answer_like_memgrab);
    // `acceptable` wants 10H as the device byte, so the WSD is refused each time and the dump ends
    // as it does under steady ERR: five WSDs, then RJC, here with the dump's own device byte.
    ASSERT_EQ(messages.size(), 6u);
    EXPECT_EQ(messages[0][2], 0x11);
    EXPECT_EQ(messages[5], reply(0x4F, 0x11));
}

TEST(SimDump, ActiveSensingComesAboutEvery300MsWhileNothingElseIsSent) {
    SynthBench bench(settings_from("active_sensing"));
    bench.run_for_ms(1000);
    ASSERT_EQ(bench.out.size(), 3u);
    for (std::size_t i = 0; i < bench.out.size(); ++i) {
        EXPECT_EQ(bench.out[i].byte, 0xFE);
        // The bytes are due at 300, 600 and 900 ms and arrive one byte time later; 50 us covers
        // the steps of the clock. A fourth would fall after the 1000 ms.
        EXPECT_NEAR(static_cast<double>(bench.out[i].at_us), (i + 1) * 300000.0 + MIDI_BYTE_US, 50);
    }

    // During a dump it comes between the messages only.
    SynthBench dumping(settings_from("active_sensing,active_sensing_ms=5"));
    // A full DAT takes about 85 ms on the cable, far longer than the 5 ms interval, so sensing
    // that did not wait for the F7 would show up inside one.
    dump_with(dumping, answer_like_memgrab);
    int between = 0;
    bool inside = false;
    for (std::uint8_t byte : dumping.output()) {
        if (byte == 0xF0) inside = true;
        if (byte == 0xF7) inside = false;
        if (byte == 0xFE) {
            EXPECT_FALSE(inside);
            ++between;
        }
    }
    // Without this, the check in the loop would also pass on a dump with no sensing at all.
    EXPECT_GT(between, 0);
}

}  // namespace
