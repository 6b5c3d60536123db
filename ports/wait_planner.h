// When the device link sleeps, and for how long: the timing of the waits of
// a real MIDI interface (see device_link.h), apart from the device, on a
// clock that a test sets by hand.
//
// The driver's waits are counts of status reads; on a real interface they
// become waits in real time, spent asleep in ppoll, never spinning:
//
// - A wait of the driver is a run of up to MPU_POLL_LIMIT status reads that
//   find nothing to read. A wait for write-ready passes at its first read,
//   and so does the first read of a wait for input whenever a byte is
//   already there, so the first read of a run never sleeps. The second read
//   is where the wait sleeps, and so is every MPU_POLL_LIMIT-th read after
//   it, the second read of the next wait of the run. The reads in between
//   only look at what has already been read.
// - Between messages a wait lasts what it lasted on the original machine,
//   MPU_POLL_LIMIT reads of about 2 us (510 us), so that the programs'
//   counted waits for an answer keep their length in time (memprep's 500
//   reads x 10 attempts about 2.5 s, memput's reply wait about 10 s). The
//   waits of a run end on a fixed beat, and one sleep covers several of
//   them: 10 ms at first, a quarter of the time the program has waited so
//   far once that is longer, 100 ms at most, so that a program left waiting
//   for a synthesizer wakes about ten times a second. A byte that comes ends
//   the sleep at once. A run that follows the last one right away (the
//   program has sent its request again) goes on on its beat, so what one
//   sleep took beyond a run's end is taken from the next.
// - Inside an exclusive message a wait lasts until MPU_WAIT_MS milliseconds
//   (default DEFAULT_WAIT_MS) after the last byte came: a USB interface
//   hands bytes over in packets, a millisecond or more late, and a loaded
//   system adds delays of its own, none of which may cut a message short.
//   A message that has been silent that long is broken anyway, and the
//   waits fall back to the short time. The bytes of a message are taken a
//   few at a time, about every 2 ms; those of a message as long as the last
//   one every 10 ms, and its F7 when it is due.
// - A port that hands messages over whole (JACK, the sequencer) shows
//   nothing while a message crosses the cable and then all of it at once:
//   waits that on a cable its first bytes would have ended must not count
//   as waits that found nothing. For such a port a wait between messages is
//   found empty only `lag` after its end, the longest message's time on the
//   cable and the port's own lateness (the waits keep their beat; the
//   program learns of each a little later). Bytes that come whole are held
//   from the interface model until the waits reach the time their first
//   byte would have reached the cable's end: the waits before it end empty,
//   as on a cable, and the one after it finds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ports {

constexpr std::uint32_t DEFAULT_WAIT_MS = 50;
constexpr std::uint32_t MAX_WAIT_MS = 60000;
// One wait of the original machine: MPU_POLL_LIMIT status reads of about
// 2 us, as the virtual-time interface counts them.
constexpr std::uint32_t BETWEEN_MESSAGES_WAIT_US = 510;
constexpr std::uint32_t MIDI_BAUD = 31250;
// A MIDI cable carries 3125 bytes a second. A device that delivers more
// than twice that for longer than the system's buffers can explain (a
// terminal's holds up to 64 KiB, which a program stopped for a while finds
// at once) is no MIDI interface: /dev/zero behind a FIFO, say.
constexpr std::uint64_t FASTEST_DEVICE_BYTES_PER_S = 2 * MIDI_BAUD / 10;
constexpr std::uint64_t FASTEST_DEVICE_BURST_BYTES = 65536;

struct WaitBudget {
    std::uint32_t in_message_us = DEFAULT_WAIT_MS * 1000;
    std::uint32_t between_messages_us = BETWEEN_MESSAGES_WAIT_US;
};

// The budget for the text of MPU_WAIT_MS (nullptr or empty: the default);
// false with a reason for anything but a whole number of milliseconds from
// 1 to MAX_WAIT_MS. Between messages a wait never lasts longer than inside.
bool parse_wait_budget(const char* wait_ms, WaitBudget& budget, std::string& error);

// Microseconds from an arbitrary start, never going back.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::uint64_t now_us() const = 0;
};

// The steady clock of the system.
class SteadyClock : public Clock {
  public:
    std::uint64_t now_us() const override;
};

// What the link does at a status read where a wait sleeps: first sleep,
// without looking at the device, until `sleep_until_us` (0: no such sleep),
// then wait for a byte until `wait_until_us` (0: no wait at all; the read
// ends at once).
struct WaitPlan {
    std::uint64_t sleep_until_us = 0;
    std::uint64_t wait_until_us = 0;
};

class WaitPlanner {
  public:
    // `lag_us`: see above; 0 for a byte stream.
    WaitPlanner(const Clock& clock, const WaitBudget& budget, std::uint64_t lag_us = 0)
        : clock_(clock), budget_(budget), lag_us_(lag_us) {}

    // One status read of the driver (idle_poll: it found nothing to read).
    // True at the reads where the wait sleeps: the second of a run and
    // every MPU_POLL_LIMIT-th after it; the link then writes what it holds
    // and asks plan().
    bool sleeps_at(bool idle_poll);
    // The sleep of this read; `in_message`: an exclusive message from the
    // device has begun and not yet ended at the data port.
    WaitPlan plan(bool in_message);
    // Up to `most` idle reads that end without a sleep, as sleeps_at would
    // count them; the count taken.
    std::uint64_t quiet_reads(bool idle_poll, std::uint64_t most);
    // Bytes have come from the device, now.
    void bytes_arrived(const std::uint8_t* bytes, std::size_t count);
    // Bytes have come whole from a message port, now; on a cable the first
    // of them would have come at `first_byte_us`. While a run of waits is
    // under way they are held (input_held) until its waits reach that time.
    void whole_bytes_arrived(const std::uint8_t* bytes, std::size_t count,
                             std::uint64_t first_byte_us);
    // Bytes that have come are kept from the interface model for now.
    bool input_held() const { return held_; }

  private:
    void note_byte(std::uint8_t byte);

    const Clock& clock_;
    WaitBudget budget_;
    std::uint64_t lag_us_;
    // Bytes held until a wait ends after `held_until_us_`.
    bool held_ = false;
    std::uint64_t held_until_us_ = 0;
    // Status reads in a row that found nothing to read, and the one of
    // them at which the wait sleeps next.
    std::uint64_t idle_reads_ = 0;
    std::uint64_t sleep_at_read_ = 2;
    // When the latest wait of the run ends, when the run (with the ones it
    // went on from) began, and how long a sleep covers at most now.
    std::uint64_t wait_end_us_ = 0;
    std::uint64_t run_start_us_ = 0;
    std::uint64_t sleep_ahead_us_ = 0;
    // The next run may go on on the beat of the last: nothing but real-time
    // bytes has come since it began.
    bool beat_open_ = false;
    // The waits of this run so far and of the run it went on from, and the
    // beat of its first wait.
    std::uint64_t run_waits_ = 0;
    std::uint64_t expected_waits_ = 0;
    std::uint64_t run_beat_us_ = 0;
    // The bytes read of the exclusive message under way (0: none), and the
    // length of the last one read whole, F0 to F7.
    std::uint64_t message_bytes_ = 0;
    std::uint64_t last_message_bytes_ = 0;
    std::uint64_t last_input_us_ = 0;
};

// Bytes from a device against twice what a cable carries: a leaky bucket
// that the bytes fill and the time drains at FASTEST_DEVICE_BYTES_PER_S,
// FASTEST_DEVICE_BURST_BYTES deep.
class ArrivalBound {
  public:
    explicit ArrivalBound(const Clock& clock) : clock_(clock) {}
    // Counts bytes that came now; false once the device has gone past the
    // bound.
    bool take(std::size_t count);

  private:
    const Clock& clock_;
    // What the excess comes to (millionths of a byte) and when it was last
    // worked out.
    std::uint64_t excess_ubytes_ = 0;
    std::uint64_t excess_at_us_ = 0;
};

}  // namespace ports
