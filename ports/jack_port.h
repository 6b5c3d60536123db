// JACK MIDI ports (jackd, or PipeWire through pipewire-jack) as a message
// port, and the JACK MIDI ports a running server has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ports/message_port.h"

namespace ports {

// MPU_PORT's word for a JACK port: jack:PORT.
constexpr const char* JACK_PREFIX = "jack:";

// A JACK client called `client_name` with the MIDI ports "in" and "out".
// With a `target`, they are connected to it: the word after "jack:" in
// MPU_PORT, a port ("system:midi_capture_1"), a client with one MIDI port
// each way ("d10sim"), or a pair "OUT,IN" (the far end's output, then its
// input; either order). nullptr with a reason, saying what to do, when there
// is no JACK server, no such port, or the client cannot be made.
// `exact_name`: a client of that name already running is an error rather
// than a reason for another name.
std::unique_ptr<MessagePort> open_jack_port(const std::string& client_name,
                                            const std::string& target, bool exact_name,
                                            std::string& error);

// Where each message goes on a JACK server's timeline, in frames (a count
// that wraps round at 2^32). A message that leads (the first, or the first
// after a message came in: a request after its answer, memput's reply to a
// handshake; real-time bytes answer nothing) goes at the first frame the
// graph still has after it was handed over: its cycle is the next one, and a
// period more would only lengthen each exchange. A message that follows
// another with nothing come in between keeps the distance the program put
// between them (up to a period late, as the one before it was), so the pauses
// between messages (memprep's after each patch record) reach the far end as
// the program made them, never shorter and not rounded to whole periods. And
// a message starts no sooner than a MIDI cable has carried the one before: an
// interface behind the port is never sent more than 31250 baud, however many
// messages one cycle holds.
class FramePacer {
  public:
    explicit FramePacer(std::uint32_t frames_per_second) : frames_per_second_(frames_per_second) {}

    // The offset, in the cycle of `frames` frames from `cycle_start`, of a
    // message handed over at frame `handed` (`leads`: see above); false
    // when it is due after the cycle: the message waits for the next one.
    bool offset_in_cycle(std::uint32_t cycle_start, std::uint32_t frames, std::uint32_t handed,
                         bool leads, std::uint32_t& offset) const;
    // The message of `length` bytes, handed over at frame `handed`, went
    // out at frame `at`. `spaced`: the messages after it keep their
    // distance from it (a real-time byte, which cuts in, does not count).
    void sent(std::uint32_t at, std::size_t length, std::uint32_t handed, bool spaced = true);
    // The frames a message of `length` bytes takes on a cable, rounded up.
    std::uint32_t cable_frames(std::size_t length) const;

  private:
    std::uint32_t frames_per_second_;
    // Where the cable is free again, and how far ahead of the last message
    // that was (further ahead than that it is a count from long ago that
    // has wrapped round).
    std::uint32_t cable_free_ = 0;
    std::uint32_t last_cable_frames_ = 0;
    bool sent_any_ = false;
    // How many frames after it was handed over the last spaced message
    // went out.
    std::uint32_t last_lateness_ = 0;
};

struct JackPortEntry {
    std::string name;  // client:port
    bool output = false;
    bool input = false;
};

// The MIDI ports of the running server, or false with a reason when no
// server runs.
bool list_jack_ports(std::vector<JackPortEntry>& ports, std::string& error);

}  // namespace ports
