// The built-in simulated synthesizer behind the interface model, inside
// the test process, with a recorder on the cable: what the programs' code
// sent on MIDI OUT is there to compare, message by message.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/console.h"
#include "midi/machine.h"
#include "midi/mpu.h"
#include "simstack/stack.h"
#include "support/recording_link.h"
#include "synth/settings.h"

// Counts the 0xDF commands on their way to the interface.
class CommandCounter : public ForwardingServices {
  public:
    using ForwardingServices::ForwardingServices;
    void port_out(std::uint16_t port, std::uint8_t value) override {
        if (port == midi::MPU_STATUS_PORT && value == midi::MPU_CMD_SEND_SYSTEM) ++send_commands;
        inner_.port_out(port, value);
    }
    int send_commands = 0;
};

inline synth::SynthSettings settings_from(const std::string& text) {
    synth::SynthSettings settings;
    std::string error;
    if (!synth::parse_synth_settings(text, settings, error)) ADD_FAILURE() << error;
    return settings;
}

class SimBench {
  public:
    explicit SimBench(const std::string& settings_text = "", bool dump_panel = false)
        : stack(
              settings_from(settings_text), dump_panel, simstack::PREPARED_INTERFACE,
              [](simstack::SimulatedStack& s) { return std::make_unique<RecordingLink>(s.link); }),
          settings(stack.settings),
          synth(stack.synth),
          link(stack.link),
          recorder(stack.tap_as<RecordingLink>()),
          mpu(stack.mpu),
          counter(mpu) {
        midi::set_machine_services(&counter);
        host::set_console_encoding(host::ConsoleEncoding::SHIFT_JIS);
    }
    ~SimBench() { midi::set_machine_services(nullptr); }
    SimBench(const SimBench&) = delete;
    SimBench& operator=(const SimBench&) = delete;

    simstack::SimulatedStack stack;
    synth::SynthSettings& settings;
    synth::Synth& synth;
    simstack::SimLink& link;
    RecordingLink& recorder;
    ports::Mpu401& mpu;
    CommandCounter counter;
};

// Messages of the handshake and data-set kinds, with their checksums.
inline Bytes roland_message(std::uint8_t command, const Bytes& body, std::uint8_t device = 0x10) {
    Bytes message = {0xF0, 0x41, device, 0x16, command};
    unsigned sum = 0;
    for (std::uint8_t byte : body) {
        message.push_back(byte);
        sum += byte;
    }
    if (!body.empty()) message.push_back(static_cast<std::uint8_t>((128 - sum % 128) % 128));
    message.push_back(0xF7);
    return message;
}

inline Bytes dat_message(std::uint8_t high, std::uint8_t middle, std::uint8_t low,
                         const Bytes& data) {
    Bytes body = {high, middle, low};
    body.insert(body.end(), data.begin(), data.end());
    return roland_message(0x42, body);
}

inline Bytes wsd_message() {
    return roland_message(0x40, {0x05, 0x00, 0x00, 0x00, 0x08, 0x00});
}
inline Bytes eod_message() {
    return {0xF0, 0x41, 0x10, 0x16, 0x45, 0xF7};
}

inline Bytes joined(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline std::string as_string(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A program's own text as the console writes it.
inline std::string sjis(const std::string& utf8) {
    return host::encode_text(utf8, host::ConsoleEncoding::SHIFT_JIS);
}
