// A recorder on the cable: MIDI OUT as it leaves the interface, kept on its
// way to the link behind it. Shared by the tests and the fuzz targets, so
// it needs nothing of GoogleTest.
#pragma once

#include <cstdint>
#include <vector>

#include "d10/dump_file.h"
#include "ports/midi_link.h"
#include "tests/support/forwarding.h"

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

class RecordingLink : public ForwardingLink<> {
  public:
    using ForwardingLink::ForwardingLink;
    void send(std::uint8_t byte) override {
        sent.push_back(byte);
        inner_.send(byte);
    }

    // The exclusive messages sent, each from its F0 through its F7.
    std::vector<Bytes> messages() const { return framed_messages(sent); }

    Bytes sent;
};
