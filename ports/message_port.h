// Ports that carry whole MIDI messages rather than a byte stream (a JACK
// MIDI port, an ALSA sequencer port, an ALSA rawmidi device through
// alsa-lib), and the bridge that puts one behind the device link as if it
// were a cable: the link reads and writes a stream socket, the bridge's
// thread cuts what the link writes into whole messages and sends each one
// no sooner than a MIDI cable would have carried the ones before it, and
// writes what comes from the port into the socket in arrival order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
    // has gone.
    virtual bool send_message(const std::uint8_t* bytes, std::size_t length) = 0;
    // Waits, up to `timeout_ms`, until what was sent has left the port.
    virtual void drain(std::uint32_t /*timeout_ms*/) {}
    virtual std::string gone_reason() const = 0;
    // Something is connected to the port (true where the port cannot tell).
    virtual bool connected() const { return true; }
};

// Cuts a byte stream into MIDI messages: an exclusive message at its F7,
// a channel message at its last data byte (running status is written out
// in full), a real-time byte at once, even inside another message.
class MessageCutter {
  public:
    // Takes the next byte; true when it completes a message, which is then
    // in `message` (a real-time byte alone).
    bool take(std::uint8_t byte, std::vector<std::uint8_t>& message);

  private:
    std::vector<std::uint8_t> pending_;
    std::size_t expected_ = 0;  // 0: until F7 (exclusive) or nothing under way
    std::uint8_t running_status_ = 0;
};

// The bytes of a message `length` long take on a MIDI cable, in microseconds.
std::uint64_t cable_time_us(std::size_t length);

class MessageBridge {
  public:
    // Starts the bridge's thread; the port is the bridge's from now on.
    explicit MessageBridge(std::unique_ptr<MessagePort> port);
    ~MessageBridge();
    MessageBridge(const MessageBridge&) = delete;
    MessageBridge& operator=(const MessageBridge&) = delete;

    // The link's end of the stream: a non-blocking socket, the caller's to
    // close. Once it is closed the bridge sends what it still holds (within
    // a second or two) and stops.
    int take_stream_fd();
    // Stops at once, dropping what is not yet sent.
    void stop();
    // Something is connected to the port; safe from any thread.
    bool port_connected() const { return port_->connected(); }
    // Why the port went away, or empty.
    std::string gone_reason() const;

  private:
    void run();

    std::unique_ptr<MessagePort> port_;
    int link_fd_ = -1;
    int bridge_fd_ = -1;
    int stop_fd_ = -1;
    std::atomic<bool> stopping_{false};
    mutable std::mutex reason_lock_;
    std::string reason_;
    std::thread thread_;
};

}  // namespace ports
