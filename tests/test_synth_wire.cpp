/*
 * Checks the model of a MIDI cable, which carries one byte at a time at 320 us each and can spoil
 * bytes at set rates. The caller passes the time to each call, so no test waits for a real clock.
 * Bytes that have arrived queue until receive() takes them out.
 */
#include <gtest/gtest.h>

#include <vector>

#include "synth/wire.h"

using namespace synth;

namespace {

TEST(SimWire, AByteArrivesWhole320UsAfterItWasPutOn) {
    Wire wire;
    EXPECT_TRUE(wire.idle(1000));
    wire.send(0x90, 1000);
    std::uint8_t byte = 0;
    EXPECT_FALSE(wire.idle(1319));
    EXPECT_FALSE(wire.receive(1319, byte));
    EXPECT_TRUE(wire.idle(1320));
    ASSERT_TRUE(wire.receive(1320, byte));
    EXPECT_EQ(byte, 0x90);
    // receive() takes the byte out, so it does not come a second time.
    EXPECT_FALSE(wire.receive(5000, byte));
}

TEST(SimWire, BytesFollowOneAnotherAndWaitAtTheFarEnd) {
    Wire wire;
    wire.send(0x01, 0);
    wire.send(0x02, 100);  // still busy: it follows the first
    // The second byte, handed over at 100, starts when the first is through at 320 and so arrives
    // at 640.
    EXPECT_FALSE(wire.idle(639));
    EXPECT_TRUE(wire.idle(640));
    std::uint8_t byte = 0;
    ASSERT_TRUE(wire.receive(10000, byte));
    EXPECT_EQ(byte, 0x01);
    ASSERT_TRUE(wire.receive(10000, byte));
    EXPECT_EQ(byte, 0x02);
}

// Sends the bytes 00 to 7F over and over, each as soon as the wire is idle, and returns what
// arrived. Reading at the latest possible time leaves nothing under way.
std::vector<std::uint8_t> carry(const WireNoise& noise, int count) {
    Wire wire(noise);
    std::uint64_t now_us = 0;
    for (int i = 0; i < count; ++i) {
        while (!wire.idle(now_us)) now_us += 10;
        wire.send(static_cast<std::uint8_t>(i & 0x7F), now_us);
    }
    std::vector<std::uint8_t> arrived;
    std::uint8_t byte;
    while (wire.receive(UINT64_MAX, byte)) arrived.push_back(byte);
    return arrived;
}

TEST(SimWire, ANoisyCableIsTheSameForTheSameSeed) {
    const WireNoise noise{0.05, 0.05, 0.05, 0.05, 7};
    EXPECT_EQ(carry(noise, 2000), carry(noise, 2000));
    WireNoise other = noise;
    other.seed = 8;
    EXPECT_NE(carry(noise, 2000), carry(other, 2000));
}

TEST(SimWire, NoiseRatesGiveAboutTheirShareOfFaults) {
    constexpr int COUNT = 10000;
    // The rates stand in the order loss, change, duplicate, insert, and the seed comes last.
    EXPECT_EQ(carry(WireNoise{}, COUNT).size(), static_cast<std::size_t>(COUNT));
    EXPECT_EQ(carry(WireNoise{1, 0, 0, 0, 1}, COUNT).size(), 0u);
    EXPECT_EQ(carry(WireNoise{0, 0, 1, 0, 1}, COUNT).size(), 2u * COUNT);

    const std::size_t after_loss = carry(WireNoise{0.1, 0, 0, 0, 3}, COUNT).size();
    // The number of faults varies by about 30 around 1000 (the root of 10000 * 0.1 * 0.9), so 300
    // leaves wide room.
    EXPECT_NEAR(static_cast<double>(after_loss), 0.9 * COUNT, 300);
    const std::size_t after_insert = carry(WireNoise{0, 0, 0, 0.1, 3}, COUNT).size();
    EXPECT_NEAR(static_cast<double>(after_insert), 1.1 * COUNT, 300);

    const std::vector<std::uint8_t> changed = carry(WireNoise{0, 0.1, 0, 0, 3}, COUNT);
    // A change keeps the number of bytes, so each can be compared with the one sent at its place.
    ASSERT_EQ(changed.size(), static_cast<std::size_t>(COUNT));
    int differ = 0;
    for (int i = 0; i < COUNT; ++i) differ += changed[i] != (i & 0x7F);
    EXPECT_NEAR(differ, 0.1 * COUNT, 300);
}

}  // namespace
