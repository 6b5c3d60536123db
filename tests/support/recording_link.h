// A recorder on the cable: MIDI OUT as it leaves the interface, kept on its
// way to the link behind it. Shared by the tests and the fuzz targets, so
// it needs nothing of GoogleTest.
#pragma once

#include <cstdint>
#include <vector>

#include "host/midi_link.h"

using Bytes = std::vector<std::uint8_t>;

// The exclusive messages of a stream, each from its F0 up to the next F0:
// how a dump file or a recording of MIDI OUT falls into messages. Bytes
// before the first F0 belong to none.
inline std::vector<Bytes> messages_from_f0(const Bytes& stream) {
    std::vector<Bytes> result;
    for (std::uint8_t byte : stream) {
        if (byte == 0xF0) result.emplace_back();
        if (!result.empty()) result.back().push_back(byte);
    }
    return result;
}

class RecordingLink : public MidiLink {
  public:
    explicit RecordingLink(MidiLink& inner) : inner_(inner) {}
    void port_access(bool idle_poll, bool in_message) override {
        inner_.port_access(idle_poll, in_message);
    }
    std::uint64_t quiet_accesses(bool idle_poll, bool in_message, std::uint64_t most) override {
        return inner_.quiet_accesses(idle_poll, in_message, most);
    }
    bool can_send() override { return inner_.can_send(); }
    void send(std::uint8_t byte) override {
        sent.push_back(byte);
        inner_.send(byte);
    }
    bool receive(std::uint8_t& byte) override { return inner_.receive(byte); }
    void pause_us(std::uint32_t duration_us) override { inner_.pause_us(duration_us); }

    // The exclusive messages sent, each from its F0 through its F7.
    std::vector<Bytes> messages() const { return messages_from_f0(sent); }

    Bytes sent;

  private:
    MidiLink& inner_;
};
