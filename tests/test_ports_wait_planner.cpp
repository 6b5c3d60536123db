// The device link's waits on a clock set by hand: where a wait sleeps and
// how long, inside and between messages, and the bound on a device that
// delivers faster than a MIDI cable.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "midi/mpu.h"
#include "ports/wait_planner.h"

using namespace ports;

namespace {

using Bytes = std::vector<std::uint8_t>;

class HandClock : public Clock {
  public:
    std::uint64_t now_us() const override { return now_; }
    void set(std::uint64_t now) { now_ = now; }

  private:
    std::uint64_t now_ = 0;
};

constexpr std::uint64_t T0 = 1000000;

// A planner as the link drives it: status reads until the one at which the
// wait sleeps, then its plan.
struct Driven {
    explicit Driven(const WaitBudget& budget = WaitBudget{}) : planner(clock, budget) {}

    // The program has read a byte or sent one: the next wait begins a run.
    void busy() { planner.sleeps_at(false); }
    WaitPlan next_sleep(bool in_message) {
        int reads = 1;
        while (!planner.sleeps_at(true)) ++reads;
        last_reads = reads;
        return planner.plan(in_message);
    }
    void arrive(const Bytes& bytes) { planner.bytes_arrived(bytes.data(), bytes.size()); }

    HandClock clock;
    WaitPlanner planner;
    int last_reads = 0;
};

Bytes exclusive_of(std::size_t length) {
    Bytes message(length, 0x01);
    message.front() = 0xF0;
    message.back() = 0xF7;
    return message;
}

WaitBudget budget_of_ms(std::uint32_t ms) {
    WaitBudget budget;
    budget.in_message_us = ms * 1000;
    budget.between_messages_us = std::min(BETWEEN_MESSAGES_WAIT_US, budget.in_message_us);
    return budget;
}

// One step: at `at_us` the bytes come (if any), then the program waits
// (a new run when `new_run`); the sleep before it is `repeat - 1` waits that
// end without any sleep, then the expected plan.
struct Step {
    std::uint64_t at_us;
    Bytes bytes;
    bool new_run;
    bool in_message;
    int repeat;
    std::uint64_t sleep_until_us;
    std::uint64_t wait_until_us;
};

struct Case {
    const char* name;
    WaitBudget budget;
    std::vector<Step> steps;
};

TEST(WaitPlanner, WhereAWaitSleepsAndForHowLong) {
    const Case cases[] = {
        {"between messages a run's first sleep covers 10 ms of waits",
         WaitBudget{},
         {{T0, {}, true, false, 1, 0, T0 + 10000}}},
        {"a short MPU_WAIT_MS shortens that sleep",
         budget_of_ms(5),
         {{T0, {}, true, false, 1, 0, T0 + 5000}}},
        {"the waits a sleep covered end at once, the next one sleeps on the run's beat",
         WaitBudget{},
         {{T0, {}, true, false, 1, 0, T0 + 10000},
          // 19 waits of 510 us end inside the 10 ms slept, the first one
          // and 18 more; the 20th sleeps from the end of the 19th.
          {T0 + 10000, {}, false, false, 19, 0, T0 + 19 * 510 + 10000}}},
        {"a run that fell behind (the program was stopped) goes on from a sleep's length ago",
         WaitBudget{},
         {{T0, {}, true, false, 1, 0, T0 + 10000},
          // 200 ms into the run a sleep covers a quarter of it, 50 ms: the
          // beat goes on from 50 ms ago, 99 waits to catch up.
          {T0 + 200000, {}, false, false, 99, 0, T0 + 150000 + 98 * 510 + 50000}}},
        {"a sleep covers 100 ms at most however long the run",
         WaitBudget{},
         {{T0, {}, true, false, 1, 0, T0 + 10000},
          {T0 + 2000000, {}, false, false, 197, 0, T0 + 1900000 + 196 * 510 + 100000}}},
        {"inside a message the bytes are taken 2 ms at a time, the wait lasts the budget",
         WaitBudget{},
         {{T0, {0xF0, 0x41, 0x10}, true, true, 1, T0 + 2000, T0 + 50000}}},
        {"a message as long as the last is taken when its F7 is due",
         WaitBudget{},
         {{T0, exclusive_of(10), true, false, 1, 0, T0 + 10000},
          {T0 + 20000, {0xF0, 0x41}, true, true, 1, T0 + 20000 + 8 * 320 + 200, T0 + 70000}}},
        {"a long message is taken 10 ms at a time",
         WaitBudget{},
         {{T0, exclusive_of(266), true, false, 1, 0, T0 + 10000},
          {T0 + 100000, {0xF0, 0x41}, true, true, 1, T0 + 110000, T0 + 150000}}},
        {"inside a message no sleep is longer than half the budget",
         budget_of_ms(2),
         {{T0, {0xF0}, true, true, 1, T0 + 1000, T0 + 2000}}},
        {"a message silent for its whole budget waits as between messages",
         WaitBudget{},
         {{T0, {0xF0, 0x41}, true, true, 1, T0 + 2000, T0 + 50000},
          {T0 + 50000, {}, true, true, 1, 0, T0 + 60000}}},
        {"a run right after the last goes on on its beat: its sleep was taken from this one",
         WaitBudget{},
         {{T0, {}, true, false, 1, 0, T0 + 10000},
          {T0 + 10000, {}, false, false, 1, 0, 0},
          // The program sends its request again: two waits, both inside
          // the 10 ms already slept.
          {T0 + 10000, {}, true, false, 1, 0, 0},
          {T0 + 10000, {}, false, false, 1, 0, 0}}},
        {"a sleep of a run that goes on ends where the run is expected to end",
         WaitBudget{},
         {{T0, {}, true, false, 1, 0, T0 + 10000},
          {T0 + 10000, {}, false, false, 1, 0, 0},
          {T0 + 10000, {}, false, false, 1, 0, 0},
          // Three waits a run: runs 2 to 6 (15 waits, 7650 us) fit in the
          // first sleep, run 7 ends after 21 waits.
          {T0 + 10000, {}, true, false, 1, 0, 0},
          {T0 + 10000, {}, false, false, 1, 0, 0},
          {T0 + 10000, {}, false, false, 1, 0, 0},
          {T0 + 10000, {}, true, false, 1, 0, 0},
          {T0 + 10000, {}, false, false, 1, 0, 0},
          {T0 + 10000, {}, false, false, 1, 0, 0},
          {T0 + 10000, {}, true, false, 1, 0, 0},
          {T0 + 10000, {}, false, false, 1, 0, 0},
          {T0 + 10000, {}, false, false, 1, 0, 0},
          {T0 + 10000, {}, true, false, 1, 0, 0},
          {T0 + 10000, {}, false, false, 1, 0, 0},
          {T0 + 10000, {}, false, false, 1, 0, 0},
          {T0 + 10000, {}, true, false, 1, 0, 0},
          {T0 + 10000, {}, false, false, 1, 0, 0},
          {T0 + 10000, {}, false, false, 1, 0, 0},
          {T0 + 10000, {}, true, false, 1, 0, 0},
          {T0 + 10000, {}, false, false, 1, 0, T0 + 21 * 510}}},
        {"an active sensing byte keeps the run on its beat",
         WaitBudget{},
         {{T0, {}, true, false, 1, 0, T0 + 10000}, {T0 + 5000, {0xFE}, true, false, 1, 0, 0}}},
        {"any other byte starts the next run afresh",
         WaitBudget{},
         {{T0, {}, true, false, 1, 0, T0 + 10000},
          {T0 + 5000, {0x90}, true, false, 1, 0, T0 + 15000}}},
    };
    for (const Case& c : cases) {
        Driven link(c.budget);
        int step_number = 0;
        for (const Step& step : c.steps) {
            ++step_number;
            link.clock.set(step.at_us);
            if (!step.bytes.empty()) link.arrive(step.bytes);
            if (step.new_run) link.busy();
            for (int covered = 1; covered < step.repeat; ++covered) {
                const WaitPlan plan = link.next_sleep(step.in_message);
                ASSERT_EQ(plan.sleep_until_us, 0u) << c.name << ", step " << step_number;
                ASSERT_EQ(plan.wait_until_us, 0u)
                    << c.name << ", step " << step_number << ", wait " << covered;
            }
            const WaitPlan plan = link.next_sleep(step.in_message);
            EXPECT_EQ(plan.sleep_until_us, step.sleep_until_us)
                << c.name << ", step " << step_number;
            EXPECT_EQ(plan.wait_until_us, step.wait_until_us) << c.name << ", step " << step_number;
        }
    }
}

TEST(WaitPlanner, AWaitSleepsAtItsSecondStatusReadAndOnceInEveryDriverWait) {
    Driven link;
    link.clock.set(T0);
    link.busy();
    link.next_sleep(false);
    EXPECT_EQ(link.last_reads, 2);
    link.next_sleep(false);
    EXPECT_EQ(link.last_reads, midi::MPU_POLL_LIMIT);
    // The reads between two sleeps can be counted without a plan, up to the
    // one before the next sleep.
    EXPECT_EQ(link.planner.quiet_reads(true, 100000), std::uint64_t{midi::MPU_POLL_LIMIT} - 1);
    EXPECT_EQ(link.planner.quiet_reads(true, 100000), 0u);
    EXPECT_TRUE(link.planner.sleeps_at(true));
}

// A program waiting for a synthesizer that never answers, each sleep
// running to its end: the waits keep the original machine's length in
// time, and the program wakes about ten times a second.
TEST(WaitPlanner, AnIdleWaitKeepsItsLengthAndWakesSeldom) {
    Driven link;
    link.clock.set(T0);
    link.busy();
    const int waits = 20000;  // about 10 s
    int wakes = 0;
    for (int wait = 0; wait < waits; ++wait) {
        const WaitPlan plan = link.next_sleep(false);
        if (plan.wait_until_us != 0) {
            ++wakes;
            link.clock.set(plan.wait_until_us);
        }
    }
    const std::uint64_t length = std::uint64_t{waits} * BETWEEN_MESSAGES_WAIT_US;
    EXPECT_GE(link.clock.now_us() - T0, length);
    EXPECT_LE(link.clock.now_us() - T0, length + 100000);
    EXPECT_LE(wakes, 10 * 11 + 20);
}

// Twice a cable's 3125 bytes a second, after a burst of 64 KiB that the
// system's buffers may hold: bytes a little under that rate pass for as long
// as they come, a little over it are refused within the time it takes
// their excess to fill the burst.
TEST(ArrivalBound, TheBoundIsTwiceACablesRateWithA64KiBBurst) {
    struct {
        const char* name;
        std::uint64_t bytes_per_100_ms;
        bool refused;
    } cases[] = {
        // 6180 and 6320 bytes a second against 6250.
        {"1 % under", FASTEST_DEVICE_BYTES_PER_S / 10 - 7, false},
        {"1 % over", FASTEST_DEVICE_BYTES_PER_S / 10 + 7, true},
    };
    for (const auto& c : cases) {
        HandClock clock;
        clock.set(T0);
        ArrivalBound bound(clock);
        // An excess of 70 bytes a second fills what the last 100 ms leave of
        // 64 KiB in 927 s.
        bool refused = false;
        std::uint64_t refused_at_s = 0;
        for (std::uint64_t tick = 1; tick <= 20000 && !refused; ++tick) {
            clock.set(T0 + tick * 100000);
            if (!bound.take(c.bytes_per_100_ms)) {
                refused = true;
                refused_at_s = tick / 10;
            }
        }
        EXPECT_EQ(refused, c.refused) << c.name;
        if (c.refused) {
            EXPECT_NEAR(static_cast<double>(refused_at_s), 927.0, 1.0) << c.name;
        }
    }
    // The burst: what a stopped program finds at once, and one byte more.
    HandClock clock;
    clock.set(T0);
    ArrivalBound full(clock);
    EXPECT_TRUE(full.take(FASTEST_DEVICE_BURST_BYTES));
    ArrivalBound over(clock);
    EXPECT_FALSE(over.take(FASTEST_DEVICE_BURST_BYTES + 1));
}

}  // namespace
