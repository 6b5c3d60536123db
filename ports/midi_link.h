// What stands behind the MPU-401's MIDI IN and MIDI OUT sockets: the
// built-in simulated synthesizer on virtual time, or a real device.
#pragma once

#include <cstdint>

namespace ports {

class MidiLink {
  public:
    virtual ~MidiLink() = default;
    // One port access of the computer. This is where time passes: a step of
    // the virtual clock, or, for a status read that finds nothing to read
    // (idle_poll), the real-time link's share of a bounded wait.
    // `in_message` tells that an exclusive message from MIDI IN has begun
    // and not yet ended at the data port.
    virtual void port_access(bool idle_poll, bool in_message) = 0;
    // Up to `most` port accesses in a row, as many calls of port_access
    // would make them, as long as they change nothing the interface sees:
    // can_send and receive answer after each of them as they do now. The
    // count taken; 0 (the default) leaves every access to port_access.
    virtual std::uint64_t quiet_accesses(bool, bool, std::uint64_t) { return 0; }
    // MIDI OUT can take the next byte.
    virtual bool can_send() = 0;
    virtual void send(std::uint8_t byte) = 0;
    // The next byte that has arrived from MIDI IN, if any.
    virtual bool receive(std::uint8_t& byte) = 0;
    // The program pauses for this long without touching the ports.
    virtual void pause_us(std::uint32_t duration_us) = 0;
    // The link's clock when it is virtual (see MachineServices).
    virtual bool virtual_time_us(std::uint64_t&) const { return false; }
};

}  // namespace ports
