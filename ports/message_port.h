// Ports that carry whole MIDI messages rather than a byte stream (a JACK
// MIDI port, an ALSA sequencer port, an ALSA rawmidi device through
// alsa-lib). The device link (ports/device_link.h) reads and writes one in
// the program's own thread: it waits on the port's wake descriptor, takes
// what has come in arrival order, and hands over each message whole, as
// the MessageCutter cuts what the interface model writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ports {

class MessagePort {
  public:
    virtual ~MessagePort() = default;
    // Becomes readable when bytes may have come from the port; take_input
    // then empties it.
    virtual int wake_fd() const = 0;
    // Appends the bytes that have come, in arrival order; false once the
    // port has gone (gone_reason says why).
    virtual bool take_input(std::vector<std::uint8_t>& bytes) = 0;
    // One whole message (or a single real-time byte); false once the port
    // has gone. The port keeps the cable's pace where nothing behind it
    // does (see FramePacer): the link hands each message over as it is
    // written.
    virtual bool send_message(const std::uint8_t* bytes, std::size_t length) = 0;
    // Waits, up to `timeout_ms`, until what was sent has left the port.
    virtual void drain(std::uint32_t /*timeout_ms*/) {}
    virtual std::string gone_reason() const = 0;
    // Something is connected to the port (true where the port cannot tell).
    virtual bool connected() const { return true; }
    // How late, at most, the port hands over a message after its last byte
    // would have crossed a cable (a JACK port: up to two periods).
    virtual std::uint64_t delivery_latency_us() const { return 0; }
};

// Cuts a byte stream into MIDI messages: an exclusive message at its F7,
// a channel message at its last data byte (running status is written out
// in full), a real-time byte at once, even inside another message. A
// status byte that comes inside an exclusive message ends it: what came of
// it goes out as it came (never with an F7 made up for it), and the status
// byte begins the next message, which may be whole at once (F6).
class MessageCutter {
  public:
    // Takes the next byte, giving each message it completes to `send`
    // (one, or two when a status byte both ends an exclusive message cut
    // short and is a whole message itself).
    template <typename Send>
    void take(std::uint8_t byte, Send&& send) {
        std::vector<std::uint8_t> done[2];
        const int count = take_byte(byte, done);
        for (int i = 0; i < count; ++i) send(done[i]);
    }
    template <typename Send>
    void take(const std::uint8_t* bytes, std::size_t length, Send&& send) {
        for (std::size_t i = 0; i < length; ++i) take(bytes[i], send);
    }
    // An exclusive message is under way, its F7 not yet taken.
    bool in_exclusive() const;

  private:
    int take_byte(std::uint8_t byte, std::vector<std::uint8_t> (&done)[2]);

    std::vector<std::uint8_t> pending_;
    std::size_t expected_ = 0;  // 0: until F7 (exclusive) or nothing under way
    std::uint8_t running_status_ = 0;
};

// The bytes of a message `length` long take on a MIDI cable, in microseconds.
std::uint64_t cable_time_us(std::size_t length);

}  // namespace ports
