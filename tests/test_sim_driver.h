// Drives a simulated D-10 over two cables on a stepped virtual clock, as the
// built-in interface does, and keeps every byte that came out with the time
// it arrived.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "synth/settings.h"
#include "synth/synth.h"
#include "synth/wire.h"

using Bytes = std::vector<std::uint8_t>;

inline Bytes reply(std::uint8_t command, std::uint8_t device = 0x10) {
    return {0xF0, 0x41, device, 0x16, command, 0xF7};
}
inline const Bytes ACK = reply(0x43);
inline const Bytes ERR = reply(0x4E);
inline const Bytes RJC = reply(0x4F);

// Address, body and checksum sum to a multiple of 128 (bytes 5 to n-2).
inline bool checksum_right(const Bytes& message) {
    unsigned sum = 0;
    for (std::size_t i = 5; i + 1 < message.size(); ++i) sum += message[i];
    return sum % 128 == 0;
}

// A message with address, body and a checksum that makes it right.
inline Bytes with_checksum(std::uint8_t device, std::uint8_t command, const Bytes& body) {
    Bytes message = {0xF0, 0x41, device, 0x16, command};
    message.reserve(message.size() + body.size() + 2);
    message.insert(message.end(), body.begin(), body.end());
    unsigned sum = 0;
    for (std::uint8_t byte : body) sum += byte;
    message.push_back(static_cast<std::uint8_t>((128 - sum % 128) % 128));
    message.push_back(0xF7);
    return message;
}

inline synth::SynthSettings settings_from(const std::string& text) {
    synth::SynthSettings settings;
    std::string error;
    EXPECT_TRUE(synth::parse_synth_settings(text, settings, error)) << error;
    return settings;
}

struct Arrival {
    std::uint8_t byte;
    std::uint64_t at_us;
};

class SynthBench {
  public:
    static constexpr std::uint64_t STEP_US = 10;

    explicit SynthBench(const synth::SynthSettings& settings = {}) : synth(settings) {}

    void step() {
        now_us += STEP_US;
        std::uint8_t byte;
        while (to_synth.receive(now_us, byte)) synth.receive(byte, now_us);
        synth.advance(now_us);
        while (from_synth.receive(now_us, byte)) out.push_back({byte, now_us});
        if (from_synth.idle(now_us) && synth.next_output(now_us, byte))
            from_synth.send(byte, now_us);
    }

    void run_for_ms(std::uint64_t ms) {
        const std::uint64_t end_us = now_us + ms * 1000;
        while (now_us < end_us) step();
    }

    // Puts the bytes on the cable one after another, as fast as it carries them.
    void send(const Bytes& bytes) {
        for (std::uint8_t byte : bytes) {
            while (!to_synth.idle(now_us)) step();
            to_synth.send(byte, now_us);
        }
    }

    // Sends one message and returns what came out in the `listen_ms` after it.
    Bytes send_and_listen(const Bytes& message, std::uint64_t listen_ms) {
        const std::size_t before = out.size();
        send(message);
        run_for_ms(listen_ms);
        const Bytes all = output();
        return Bytes(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }

    Bytes output() const {
        Bytes bytes;
        for (const Arrival& arrival : out) bytes.push_back(arrival.byte);
        return bytes;
    }

    // The exclusive messages in the output, F0 to F7; an F0 inside a message
    // begins a new one, and active sensing is left out.
    std::vector<Bytes> messages() const {
        std::vector<Bytes> found;
        bool inside = false;
        for (const Arrival& arrival : out) {
            if (arrival.byte == 0xFE) continue;
            if (arrival.byte == 0xF0) {
                found.push_back({});
                inside = true;
            }
            if (!inside) continue;
            found.back().push_back(arrival.byte);
            if (arrival.byte == 0xF7) inside = false;
        }
        return found;
    }

    synth::Synth synth;
    synth::Wire to_synth;
    synth::Wire from_synth;
    std::uint64_t now_us = 0;
    std::vector<Arrival> out;
};

// What a dump receiver does with one message that has ended at its F7: the
// reply to send, or nothing.
using DumpAnswer = std::function<std::optional<Bytes>(const Bytes& message)>;

// A dump receiver with the rules of the dump saver: inside a message, an F0
// or any byte of 80H and above marks it bad (the interface keeps active
// sensing away, so FE is skipped); at the F7 it is answered by `answer`.
// Runs until the dump has stopped and its last bytes are in. Returns every
// message as received, bad ones included.
inline std::vector<Bytes> receive_dump(SynthBench& bench, const DumpAnswer& answer,
                                       std::uint64_t limit_ms = 120000) {
    std::vector<Bytes> received;
    Bytes message;
    bool inside = false;
    std::size_t seen = 0;
    const std::uint64_t end_us = bench.now_us + limit_ms * 1000;
    std::uint64_t quiet_since_us = bench.now_us;
    while (bench.now_us < end_us) {
        bench.step();
        if (bench.synth.dump_running()) quiet_since_us = bench.now_us;
        if (bench.now_us - quiet_since_us > 1000 * 1000) break;
        for (; seen < bench.out.size(); ++seen) {
            const std::uint8_t byte = bench.out[seen].byte;
            if (byte == 0xFE) continue;
            if (!inside) {
                if (byte == 0xF0) {
                    inside = true;
                    message = {byte};
                }
                continue;
            }
            message.push_back(byte);
            if (byte != 0xF7) continue;
            inside = false;
            received.push_back(message);
            if (const std::optional<Bytes> reply_bytes = answer(message)) bench.send(*reply_bytes);
        }
    }
    return received;
}

// The dump saver's test of a message: head, no status byte inside, a known
// command, and for DAT the checksum.
inline bool acceptable(const Bytes& message) {
    if (message.size() < 6 || message[1] != 0x41 || message[2] != 0x10 || message[3] != 0x16)
        return false;
    for (std::size_t i = 1; i + 1 < message.size(); ++i)
        if (message[i] >= 0x80) return false;
    const std::uint8_t command = message[4];
    if (command == 0x42) return checksum_right(message);
    return command == 0x40 || command == 0x45;
}

inline std::optional<Bytes> answer_like_memgrab(const Bytes& message) {
    return acceptable(message) ? ACK : ERR;
}
