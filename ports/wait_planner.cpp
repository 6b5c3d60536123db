#include "ports/wait_planner.h"

#include <algorithm>

#include "d10/message.h"
#include "host/catalog.h"
#include "host/clock.h"
#include "midi/mpu.h"
#include "ports/device_text.h"

namespace ports {

using host::formatted;
using host::monotonic_us;
using host::tool_text;

namespace {

// Between messages one sleep covers several waits' time when nothing comes
// (it ends at once when a byte does): at first this long, so that a short
// count of waits ends about on time, and a quarter of the run's length so
// far once the program has waited longer, up to SLEEP_AHEAD_MAX_US. Every
// wake-up costs the system some 50 us of processor time: an idle program
// that waits for a synthesizer wakes about ten times a second, not a
// hundred or two thousand.
constexpr std::uint64_t SLEEP_AHEAD_US = 10000;
constexpr std::uint64_t SLEEP_AHEAD_MAX_US = 100000;
constexpr std::uint64_t SLEEP_AHEAD_SHARE = 4;
// Inside a message the bytes are taken every 2 ms or so, six at a time from
// a synthesizer that sends at full speed. Waking for each byte would cost
// several per cent of a processor; the price is up to 2 ms at the end of a
// message, about 2 % of a full-size one. A message that is as long as the
// one before it (the messages of a dump, the answers to a run of requests)
// is taken 10 ms at a time, and the last time when its F7 is due.
constexpr std::uint64_t IN_MESSAGE_BATCH_US = 2000;
constexpr std::uint64_t IN_MESSAGE_LONG_BATCH_US = 10000;
// Past the due time of a byte, for the lateness of the far end in handing it over.
constexpr std::uint64_t BYTE_DUE_MARGIN_US = 200;

}  // namespace

std::uint64_t SteadyClock::now_us() const {
    return monotonic_us();
}

bool WaitPlanner::sleeps_at(bool idle_poll) {
    if (!idle_poll) {
        idle_reads_ = 0;
        sleep_at_read_ = 2;
        return false;
    }
    // Most status reads end here: the driver makes MPU_POLL_LIMIT of them
    // for every wait.
    if (++idle_reads_ < sleep_at_read_) return false;
    sleep_at_read_ = idle_reads_ + midi::MPU_POLL_LIMIT;
    return true;
}

WaitPlan WaitPlanner::plan(bool in_message) {
    const std::uint64_t real_now = clock_.now_us();
    const bool live_message = in_message && real_now < last_input_us_ + budget_.in_message_us;
    // The waits between messages that have ended by now, for a port that
    // hands messages over whole: those that ended `lag` ago (see above).
    const std::uint64_t now = real_now - std::min(real_now, lag_us_);
    if (idle_reads_ == 2) {
        // A run of waits begins. One that follows the last run right away,
        // with nothing for the program come in between (it sent its request
        // again), goes on on that run's beat: what the last run's sleep took
        // beyond its end is taken from this one, so that a program's
        // counted waits keep their length in time all together, however
        // the sleeps fell.
        // Not behind a lag: the last run's waits, found empty that much
        // later, stand before what the program has just sent (each run then
        // lasts the lag longer, where no answer comes).
        const bool goes_on =
            lag_us_ == 0 && beat_open_ && !live_message && now <= wait_end_us_ + sleep_ahead_us_;
        if (!goes_on) {
            // Its waits end from now on, each found empty `lag` later.
            run_start_us_ = real_now;
            wait_end_us_ = real_now;
        }
        beat_open_ = !live_message;
        // Such a run is most likely as long as the last (the same count of
        // waits for each try): a sleep ends when it would.
        expected_waits_ = goes_on ? run_waits_ : 0;
        run_waits_ = 0;
        run_beat_us_ = std::max(wait_end_us_, now - std::min(now, sleep_ahead_us_));
    }
    ++run_waits_;
    // At first no longer than a wait inside a message may last; a long run
    // sleeps longer, whatever that is.
    sleep_ahead_us_ = std::max(
        std::max<std::uint64_t>(std::min<std::uint64_t>(SLEEP_AHEAD_US, budget_.in_message_us),
                                budget_.between_messages_us),
        std::min(SLEEP_AHEAD_MAX_US, (now - std::min(now, run_start_us_)) / SLEEP_AHEAD_SHARE));
    // The waits of a run end on a fixed beat, one wait's time apart, so that
    // the run lasts its count of waits whatever the system's lateness in
    // waking; a run that fell far behind (the process was stopped) goes on
    // from now.
    const std::uint64_t beat = std::max(wait_end_us_, now - std::min(now, sleep_ahead_us_));
    wait_end_us_ = beat + budget_.between_messages_us;
    WaitPlan plan;
    if (held_) {
        // Held bytes: a wait that ends before their first byte would have
        // come ends empty at once; the next one finds them.
        if (wait_end_us_ <= held_until_us_) return plan;
        held_ = false;
        return plan;
    }
    // A message silent for its whole budget is broken: from then on its
    // waits are the ones between messages, sleeps of many waits included,
    // however long the program goes on waiting for its rest.
    if (live_message) {
        // Take the message's bytes a few at a time, as a USB interface hands
        // them over, rather than waking for each one.
        std::uint64_t batch_us = IN_MESSAGE_BATCH_US;
        if (message_bytes_ > 0 && message_bytes_ < last_message_bytes_)
            batch_us = std::min(
                IN_MESSAGE_LONG_BATCH_US,
                (last_message_bytes_ - message_bytes_) * d10::MIDI_BYTE_US + BYTE_DUE_MARGIN_US);
        plan.sleep_until_us =
            last_input_us_ + std::min<std::uint64_t>(batch_us, budget_.in_message_us / 2);
        plan.wait_until_us =
            std::max(wait_end_us_ + lag_us_, last_input_us_ + budget_.in_message_us);
    } else if (wait_end_us_ > now) {
        // A byte ends the sleep at once; when none comes, the sleep covers
        // this wait and the ones that follow it in the run, which then end
        // without a look at the device: nothing came while it slept.
        plan.wait_until_us = beat + sleep_ahead_us_;
        const std::uint64_t expected_end_us =
            run_beat_us_ + expected_waits_ * budget_.between_messages_us;
        if (expected_waits_ >= run_waits_ && expected_end_us < plan.wait_until_us)
            plan.wait_until_us = expected_end_us;
        plan.wait_until_us += lag_us_;
    }
    return plan;
}

std::uint64_t WaitPlanner::quiet_reads(bool idle_poll, std::uint64_t most) {
    if (!idle_poll) {
        idle_reads_ = 0;
        sleep_at_read_ = 2;
        return most;
    }
    const std::uint64_t quiet = std::min(most, sleep_at_read_ - 1 - idle_reads_);
    idle_reads_ += quiet;
    return quiet;
}

void WaitPlanner::bytes_arrived(const std::uint8_t* bytes, std::size_t count) {
    last_input_us_ = clock_.now_us();
    for (std::size_t i = 0; i < count; ++i) note_byte(bytes[i]);
}

void WaitPlanner::whole_bytes_arrived(const std::uint8_t* bytes, std::size_t count,
                                      std::uint64_t first_byte_us) {
    bytes_arrived(bytes, count);
    // Only a run under way has waits that the bytes' time on the cable
    // would have ended; real-time bytes alone end no wait of the program.
    bool for_the_program = false;
    for (std::size_t i = 0; i < count && !for_the_program; ++i)
        for_the_program = bytes[i] < d10::FIRST_REAL_TIME;
    if (idle_reads_ < 2 || !for_the_program || first_byte_us <= wait_end_us_) return;
    // Bytes already held keep the earlier time: the first of them governs.
    if (held_) return;
    held_ = true;
    held_until_us_ = first_byte_us;
}

void WaitPlanner::note_byte(std::uint8_t byte) {
    // Real-time bytes come anywhere and never reach the computer: they
    // leave the run's beat as it was.
    if (byte >= d10::FIRST_REAL_TIME) return;
    beat_open_ = false;
    if (byte == d10::EXCLUSIVE) {
        message_bytes_ = 1;
    } else if (message_bytes_ > 0) {
        ++message_bytes_;
        if (byte == d10::END_OF_EXCLUSIVE) last_message_bytes_ = message_bytes_;
        if (byte >= 0x80) message_bytes_ = 0;
    }
}

bool ArrivalBound::take(std::size_t count) {
    const std::uint64_t now = clock_.now_us();
    const std::uint64_t drained = (now - std::min(now, excess_at_us_)) * FASTEST_DEVICE_BYTES_PER_S;
    excess_at_us_ = now;
    excess_ubytes_ = excess_ubytes_ > drained ? excess_ubytes_ - drained : 0;
    excess_ubytes_ += std::uint64_t{count} * 1000000;
    return excess_ubytes_ <= FASTEST_DEVICE_BURST_BYTES * 1000000;
}

bool parse_wait_budget(const char* wait_ms, WaitBudget& budget, std::string& error) {
    budget = WaitBudget{};
    if (wait_ms == nullptr || *wait_ms == '\0') return true;
    unsigned long value = 0;
    if (!parse_number(wait_ms, MAX_WAIT_MS, value) || value == 0) {
        error = formatted(tool_text("not a number of milliseconds from 1 to %lu: %s"),
                          static_cast<unsigned long>(MAX_WAIT_MS), quoted(wait_ms).c_str());
        return false;
    }
    budget.in_message_us = static_cast<std::uint32_t>(value * 1000);
    budget.between_messages_us = std::min(BETWEEN_MESSAGES_WAIT_US, budget.in_message_us);
    return true;
}

}  // namespace ports
