#include "synth/wire.h"

#include <algorithm>

namespace synth {

Wire::Wire(const WireNoise& noise)
    : noise_(noise),
      noisy_(noise.loss > 0 || noise.change > 0 || noise.duplicate > 0 || noise.insert > 0),
      random_state_(noise.seed) {}

void Wire::send(std::uint8_t byte, std::uint64_t now_us) {
    busy_until_us_ = std::max(busy_until_us_, now_us);
    if (!noisy_) {
        carry(byte);
        return;
    }
    if (draw() < noise_.insert) carry(static_cast<std::uint8_t>(draw() * 256));
    if (draw() < noise_.loss) {
        carry_nothing();
        return;
    }
    if (draw() < noise_.change)
        byte ^= static_cast<std::uint8_t>(1u << static_cast<int>(draw() * 8));
    carry(byte);
    if (draw() < noise_.duplicate) carry(byte);
}

bool Wire::receive(std::uint64_t now_us, std::uint8_t& byte) {
    if (arrivals_.empty() || arrivals_.front().at_us > now_us) return false;
    byte = arrivals_.front().byte;
    arrivals_.pop_front();
    return true;
}

void Wire::carry(std::uint8_t byte) {
    busy_until_us_ += MIDI_BYTE_US;
    arrivals_.push_back({busy_until_us_, byte});
}

void Wire::carry_nothing() {
    busy_until_us_ += MIDI_BYTE_US;
}

// splitmix64, taken to a double in [0, 1) from its top 53 bits.
double Wire::draw() {
    std::uint64_t z = (random_state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * (1.0 / 9007199254740992.0);
}

}  // namespace synth
