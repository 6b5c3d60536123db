// A model of an MPU-401 in its intelligent mode, as far as the programs
// use it, standing in front of every backend. Commands are answered by the
// model itself; system messages announced with 0xDF go out on MIDI OUT;
// bytes from MIDI IN reach the data port in arrival order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "midi/machine.h"
#include "ports/interface_state.h"
#include "ports/midi_link.h"

namespace ports {

// The bytes the interface holds for the computer, at most. Like a real
// interface whose buffer overflows, it loses the bytes that find no room;
// its memory never grows beyond this, whatever MIDI IN brings.
constexpr std::size_t MPU_INPUT_CAPACITY = 4096;

// What MIDI IN has brought to an interface since it was opened, real-time
// bytes included: a program that finds no answer tells the user whether
// anything came back at all.
enum class MidiInHeard {
    nothing,
    active_sensing_only,  // the cable from the synthesizer works
    other,
    // Only the program's own exclusive messages, unchanged (besides active
    // sensing): a loop in the cabling, MIDI thru on the interface, a port
    // that echoes such as the kernel's Midi Through.
    own_messages_only,
};

// Of the interface opened last and still open; nothing when there is none.
MidiInHeard midi_in_heard();

// Whether a data request the program sent has come back unchanged on the
// interface opened last (a loop, or MIDI thru on the interface): no
// synthesizer sends one, and behind such a loop a DT1 read back cannot be
// told from the program's own DT1 coming back.
bool own_requests_came_back();

class Mpu401 : public midi::MachineServices {
  public:
    Mpu401(MidiLink& link, const InterfaceState& start);
    ~Mpu401() override;
    Mpu401(const Mpu401&) = delete;
    Mpu401& operator=(const Mpu401&) = delete;

    std::uint8_t port_in(std::uint16_t port) override;
    void port_out(std::uint16_t port, std::uint8_t value) override;
    void mask_interrupts() override { interrupts_masked_ = true; }
    void unmask_interrupts() override { interrupts_masked_ = false; }
    void pause_us(std::uint32_t duration_us) override;
    bool status_clears(std::uint8_t bits, int limit) override;
    bool virtual_time_us(std::uint64_t& now_us) const override {
        return link_.virtual_time_us(now_us);
    }

    InterfaceState state() const { return {thru_on_, exclusive_to_host_}; }
    bool interrupts_masked() const { return interrupts_masked_; }
    MidiInHeard heard() const;
    bool own_request_came_back() const { return own_request_in_; }

  private:
    std::uint8_t status() const;
    void step(bool idle_poll);
    void take_input();
    void queue_for_host(std::uint8_t byte);
    void command(std::uint8_t command);
    void note_sent(std::uint8_t byte);
    void note_received(std::uint8_t byte);

    MidiLink& link_;
    std::deque<std::uint8_t> to_host_;
    // One byte held for MIDI OUT while the cable is busy: the interface then
    // reports itself busy for writing.
    bool tx_full_ = false;
    std::uint8_t tx_byte_ = 0;
    bool thru_on_;
    bool exclusive_to_host_;
    bool sending_system_ = false;      // after 0xDF, until the message's F7
    bool dropping_exclusive_ = false;  // an exclusive message kept from the computer
    bool host_in_message_ = false;     // an F0 passed to the computer, its F7 not yet
    bool interrupts_masked_ = false;
    std::uint64_t bytes_in_ = 0;
    std::uint64_t active_sensing_in_ = 0;
    // The last exclusive messages sent, to know them when they come back;
    // the one being sent and the one coming in, each kept whole only up to
    // the longest the programs send (a DT1 of 256 bytes).
    std::deque<std::vector<std::uint8_t>> sent_;
    std::vector<std::uint8_t> sending_;
    std::vector<std::uint8_t> coming_;
    std::uint64_t own_messages_in_ = 0;  // bytes of messages that came back unchanged
    // A DT1 that comes back as it was sent is also what a synthesizer
    // answers when it holds what was written: it proves no loop, nor
    // anything else.
    std::uint64_t own_or_answer_in_ = 0;
    bool own_request_in_ = false;  // a data request came back: no synthesizer sends one
};

}  // namespace ports
