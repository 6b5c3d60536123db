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
TEST(FramePacer, MessagesKeepTheirTimeOnePeriodLaterButNeverOutrunTheCable) {
    struct Case {
        const char* what;
        std::optional<std::pair<std::uint32_t, std::size_t>> sent_before;  // frame, bytes
        std::uint32_t cycle_start;
        std::uint32_t handed;
        std::optional<std::uint32_t> offset;  // none: it waits for a later cycle
    };
    constexpr std::uint32_t FRAMES = 256;
    const Case cases[] = {
        {"handed over 100 frames into the last period", {}, 10000, 10000 - 256 + 100, 100},
        {"a pause between two messages is kept", {{10000 + 20, 3}}, 10000, 10000 - 256 + 150, 150},
        {"handed over after the cycle began: at its end", {}, 10000, 10010, 255},
        {"handed over long ago (a late server): at once", {}, 10000, 10000 - 5000, 0},
        {"held back until the message before has crossed",
         {{10000 + 20, 3}},
         10000,
         10000 - 256 + 30,
         20 + 47},
        {"a cable busy past the cycle: a later cycle", {{10000, 266}}, 10256, 10256 - 100, {}},
        {"and free again within this one", {{10000, 266}}, 14000, 14000 - 256, 86},
        {"the frame count wraps round", {{0xFFFFFFF0u, 3}}, 0, 0xFFFFFF00u, 0x1Fu},
        {"a cable free since before the count wrapped round",
         {{0xFFFFFF00u, 3}},
         0x100,
         0x100 - 256 + 5,
         5},
    };
    for (const Case& c : cases) {
        ports::FramePacer pacer(48000);
        if (c.sent_before) pacer.sent(c.sent_before->first, c.sent_before->second);
        std::uint32_t offset = 0;
        const bool now = pacer.offset_in_cycle(c.cycle_start, FRAMES, c.handed, offset);
        EXPECT_EQ(now, c.offset.has_value()) << c.what;
        if (now && c.offset) {
            EXPECT_EQ(offset, *c.offset) << c.what;
        }
    }
    EXPECT_EQ(ports::FramePacer(48000).cable_frames(266), 4086u);
}

}  // namespace
