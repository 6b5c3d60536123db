// The JACK port's pacer on frame counts alone: it needs no JACK server, so
// it runs with the other port tests, not once per JACK server.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "ports/jack_port.h"

namespace {

// Where the JACK port places each message in a cycle (48 kHz: a byte takes
// 16 frames on a cable, 15.36 rounded up; three bytes 47; 266 bytes 4086).
TEST(FramePacer, AnswersGoAtTheNextCycleFollowersKeepTheirDistanceNoneOutrunsTheCable) {
    struct Before {
        std::uint32_t at;
        std::size_t bytes;
        std::uint32_t handed;
    };
    struct Case {
        const char* what;
        std::optional<Before> sent_before;
        std::uint32_t cycle_start;
        std::uint32_t handed;
        bool leads;
        std::optional<std::uint32_t> offset;  // none: it waits for a later cycle
    };
    constexpr std::uint32_t FRAMES = 256;
    const Case cases[] = {
        {"a request after its answer: at the cycle's start, not a period later",
         {},
         10000,
         10000 - 256 + 100,
         true,
         0},
        {"handed over after the cycle began: where it was handed", {}, 10000, 10010, true, 10},
        {"handed over long ago (a late server): at once", {}, 10000, 10000 - 5000, true, 0},
        {"a pause after a message is kept", Before{10000, 3, 9800}, 10000, 9800 + 150, false, 150},
        {"a follower due after the cycle: a later cycle",
         Before{10000, 3, 9800},
         10000,
         10100,
         false,
         {}},
        {"and there at its distance", Before{10000, 3, 9800}, 10256, 10100, false, 44},
        {"a follower is a period late at most", Before{10000, 3, 9000}, 10256, 9900, false, 0},
        {"held back until the message before has crossed", Before{10020, 3, 9900}, 10000, 9900,
         true, 20 + 47},
        {"a cable busy past the cycle: a later cycle",
         Before{10000, 266, 9800},
         10256,
         10156,
         true,
         {}},
        {"and free again within this one", Before{10000, 266, 9800}, 14000, 13900, true, 86},
        {"the frame count wraps round", Before{0xFFFFFFF0u, 3, 0xFFFFFF00u}, 0, 0xFFFFFF80u, true,
         0x1Fu},
        {"and a follower's distance with it", Before{0xFFFFFFF0u, 3, 0xFFFFFF00u}, 0, 0xFFFFFF80u,
         false, 112},
        {"a cable free since before the count wrapped round", Before{0xFFFFFF00u, 3, 0xFFFFFF00u},
         0x7FFFFF40u, 0x7FFFFF40u + 5, true, 5},
    };
    for (const Case& c : cases) {
        ports::FramePacer pacer(48000);
        if (c.sent_before)
            pacer.sent(c.sent_before->at, c.sent_before->bytes, c.sent_before->handed);
        std::uint32_t offset = 0;
        const bool now = pacer.offset_in_cycle(c.cycle_start, FRAMES, c.handed, c.leads, offset);
        EXPECT_EQ(now, c.offset.has_value()) << c.what;
        if (now && c.offset) {
            EXPECT_EQ(offset, *c.offset) << c.what;
        }
    }
    // A real-time byte that cuts in leaves the distance of what follows as
    // it was.
    ports::FramePacer pacer(48000);
    pacer.sent(10000, 3, 9800);
    pacer.sent(10100, 1, 10100, false);
    std::uint32_t offset = 0;
    ASSERT_TRUE(pacer.offset_in_cycle(10256, FRAMES, 10256 - 100, false, offset));
    EXPECT_EQ(offset, 100u);
    EXPECT_EQ(ports::FramePacer(48000).cable_frames(266), 4086u);
}

}  // namespace
