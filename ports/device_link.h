// A real MIDI interface behind the MPU-401 model: any device that carries
// the raw MIDI byte stream, read and written with plain read and write (an
// OSS-style /dev/midi*, a serial port, a pseudo-terminal: the standalone
// simulated synthesizer), or a port that carries whole messages (JACK, the
// ALSA sequencer, rawmidi through alsa-lib, ports/message_port.h), read and
// written in the program's own thread. The driver's waits, counts of status
// reads, become sleeps in ppoll here, as the WaitPlanner
// (ports/wait_planner.h) plans them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ports/message_port.h"
#include "ports/midi_link.h"
#include "ports/port_choice.h"
#include "ports/wait_planner.h"

namespace ports {

// What is held from the device at most between two looks of the interface
// model; the rest waits in the system's buffer for the device.
constexpr std::size_t DEVICE_INPUT_CAPACITY = 4096;
// What is held from a message port beyond that for a program that does not
// read, at most; more is a device far faster than a cable, which the link
// refuses.
constexpr std::size_t PORT_INPUT_HELD_MAX = 1 << 20;

// A terminal device as a MIDI cable: raw (every byte passes unchanged: no
// echo, no line editing, no signal keys, no character translation), 8 data
// bits, no parity, one stop bit, receiver on, modem lines and all flow
// control off, and 31250 baud where the driver allows it, else 38400 (which
// many USB serial adapters can be told to run at 31250). `note` is left
// empty, or says that the line runs at 38400. False with errno set when the
// device refuses the settings.
bool make_midi_terminal(int fd, std::string& note);

// The line's speed through Linux's termios2, any value (BOTHER); false with
// errno set where the driver or the system has no such setting.
bool set_line_speed(int fd, std::uint32_t baud);
bool get_line_speed(int fd, std::uint32_t& baud);

class DeviceLink : public MidiLink {
  public:
    // Takes over an open file descriptor of the device. `label` names the
    // device in every report.
    DeviceLink(std::string label, int fd, const WaitBudget& budget);
    // Takes over a message port.
    DeviceLink(std::string label, std::unique_ptr<MessagePort> port, const WaitBudget& budget);
    // Sets a terminal up with make_midi_terminal (nothing for any other
    // device); false with the system's reason when it refuses.
    bool set_up(std::string& reason);
    ~DeviceLink() override;
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    void port_access(bool idle_poll, bool in_message) override;
    // The status reads of a run up to the next one at which it sleeps only
    // count.
    std::uint64_t quiet_accesses(bool idle_poll, bool in_message, std::uint64_t most) override;
    // The system buffers what is written; the device's own speed paces it.
    bool can_send() override { return true; }
    void send(std::uint8_t byte) override;
    bool receive(std::uint8_t& byte) override;
    void pause_us(std::uint32_t duration_us) override;

    // What make_midi_terminal said about the line's speed, or empty.
    const std::string& line_note() const { return line_note_; }

    // Puts a terminal's settings back and closes the device; does nothing
    // once closed. With `drain`, bytes still held for the device are
    // written first, as far as the device takes them within a second, and
    // a terminal's settings are put back once they have left the line.
    void close_device(bool drain);

    // Reads what the device sends for `ms` milliseconds, passing it over,
    // and fails like any read once the device has sent faster than a cable
    // carries or has hung up: a program that found no answer asks this
    // before it blames the synthesizer, since a flood may have filled each
    // wait for an answer before the bound was reached.
    void check_input(std::uint32_t ms);

  private:
    // What ppoll waits on for input: the device, or the port's wake-up.
    int input_fd() const;
    void wait_for_input(std::uint64_t deadline_us);
    // Sleeps without looking at the device.
    void sleep_until(std::uint64_t until_us);
    // Takes what the device holds, as far as there is room; false when it
    // held nothing.
    bool read_available();
    // The same for a message port.
    bool take_from_port();
    void flush_output();
    // Hands what the model wrote to the port, message by message; false
    // when the port has gone.
    bool send_to_port();
    [[noreturn]] void fail(const char* reason);

    struct SavedTerminal;

    std::string label_;
    int fd_;
    std::unique_ptr<SavedTerminal> saved_terminal_;
    std::string line_note_;
    std::unique_ptr<MessagePort> port_;
    MessageCutter cutter_;
    // Bytes taken from the port that found no room yet, at most
    // PORT_INPUT_HELD_MAX.
    std::vector<std::uint8_t> port_input_;
    SteadyClock clock_;
    WaitPlanner planner_;
    ArrivalBound arrival_bound_;
    // When the bytes written so far have crossed the cable at MIDI speed.
    std::uint64_t cable_clear_us_ = 0;
    // What has been read from the device, at most DEVICE_INPUT_CAPACITY
    // bytes; the model takes it from the front.
    std::vector<std::uint8_t> input_;
    std::size_t input_taken_ = 0;
    // Bytes for the device, written when the program next waits, so that a
    // message leaves in one write.
    std::vector<std::uint8_t> output_;
};

// Opens the device or port that `port` names for reading and writing and
// sets it up; nullptr with the reason (see PortChoice) when it cannot be.
std::unique_ptr<DeviceLink> open_device_link(const PortChoice& port, const WaitBudget& budget,
                                             std::string& reason);

}  // namespace ports
