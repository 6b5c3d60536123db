// One direction of a MIDI cable. A byte takes 320 us to cross at 31250
// baud (start bit, 8 data bits, stop bit); it arrives whole at the far end
// when its stop bit is in. The cable carries one byte at a time. A noisy
// cable loses, changes, doubles and inserts bytes at given rates, drawn from
// its own seeded generator, so a run can be repeated exactly.
#pragma once

#include <cstdint>
#include <deque>

#include "d10/message.h"

namespace synth {

using d10::MIDI_BYTE_US;

// Each rate is the share of bytes put on the cable (0 to 1) that meet the fault.
struct WireNoise {
    double loss = 0;       // the byte never arrives (the cable is busy for it all the same)
    double change = 0;     // the byte arrives with one bit flipped
    double duplicate = 0;  // the byte arrives twice, the second time right behind the first
    double insert = 0;     // a random byte arrives ahead of it
    std::uint64_t seed = 1;
};

class Wire {
  public:
    Wire() = default;
    explicit Wire(const WireNoise& noise);

    // The sending end may start the next byte.
    bool idle(std::uint64_t now_us) const { return now_us >= busy_until_us_; }
    // When the sending end may start the next byte.
    std::uint64_t busy_until_us() const { return busy_until_us_; }
    // When the oldest byte not yet taken arrives (or arrived); NO_ARRIVAL
    // when nothing is on its way.
    std::uint64_t next_arrival_us() const {
        return arrivals_.empty() ? NO_ARRIVAL : arrivals_.front().at_us;
    }
    static constexpr std::uint64_t NO_ARRIVAL = UINT64_MAX;
    // Put a byte on the cable. Sent while the cable is still busy, it follows
    // the byte in transit instead of breaking it.
    void send(std::uint8_t byte, std::uint64_t now_us);
    // The next byte that has arrived by now, oldest first; bytes wait at the
    // far end until taken.
    bool receive(std::uint64_t now_us, std::uint8_t& byte);

  private:
    struct Arrival {
        std::uint64_t at_us;
        std::uint8_t byte;
    };

    // Occupies the cable for one byte time; the byte arrives at its end.
    void carry(std::uint8_t byte);
    void carry_nothing();
    double draw();

    WireNoise noise_;
    bool noisy_ = false;
    std::uint64_t random_state_ = 0;
    std::uint64_t busy_until_us_ = 0;
    std::deque<Arrival> arrivals_;
};

}  // namespace synth
