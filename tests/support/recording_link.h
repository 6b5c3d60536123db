// A recorder on the cable: MIDI OUT as it leaves the interface, kept on its
// way to the link behind it. Shared by the tests and the fuzz targets, so
// it needs nothing of GoogleTest.
#pragma once

#include <cstdint>
#include <vector>

#include "d10/dump_file.h"
#include "host/midi_link.h"

using namespace host;

using Bytes = std::vector<std::uint8_t>;

// The exclusive messages of a stream, each from its F0 through its F7, as
// the library splits a dump file or a recording of MIDI OUT. A message cut
// short is none, so a stream with one never compares equal to the messages
// meant.
inline std::vector<Bytes> framed_messages(const Bytes& stream) {
    std::vector<Bytes> result;
    for (d10::FramedMessage& message : d10::split_messages(stream, 0).messages)
        result.push_back(std::move(message.bytes));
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
    std::vector<Bytes> messages() const { return framed_messages(sent); }

    Bytes sent;

  private:
    MidiLink& inner_;
};
