// Fakes that stand in front of a real link or machine and change one thing
// (record, count, meter, trace) derive from these: every call goes on to
// the one behind, and a fake overrides only what it watches or changes.
// Shared by the tests, the fuzz targets and the benchmark; nothing of
// GoogleTest.
#pragma once

#include <cstdint>

#include "midi/machine.h"
#include "ports/midi_link.h"

// `Inner` may be a link type with more to offer (the simulated link's clock).
template <typename Inner = ports::MidiLink>
class ForwardingLink : public ports::MidiLink {
  public:
    explicit ForwardingLink(Inner& inner) : inner_(inner) {}
    void port_access(bool idle_poll, bool in_message) override {
        inner_.port_access(idle_poll, in_message);
    }
    std::uint64_t quiet_accesses(bool idle_poll, bool in_message, std::uint64_t most) override {
        return inner_.quiet_accesses(idle_poll, in_message, most);
    }
    bool can_send() override { return inner_.can_send(); }
    void send(std::uint8_t byte) override { inner_.send(byte); }
    bool receive(std::uint8_t& byte) override { return inner_.receive(byte); }
    void pause_us(std::uint32_t duration_us) override { inner_.pause_us(duration_us); }
    bool virtual_time_us(std::uint64_t& now_us) const override {
        return inner_.virtual_time_us(now_us);
    }

  protected:
    Inner& inner_;
};

class ForwardingServices : public midi::MachineServices {
  public:
    explicit ForwardingServices(midi::MachineServices& inner) : inner_(inner) {}
    std::uint8_t port_in(std::uint16_t port) override { return inner_.port_in(port); }
    void port_out(std::uint16_t port, std::uint8_t value) override { inner_.port_out(port, value); }
    void mask_interrupts() override { inner_.mask_interrupts(); }
    void unmask_interrupts() override { inner_.unmask_interrupts(); }
    void pause_us(std::uint32_t duration_us) override { inner_.pause_us(duration_us); }
    bool status_clears(std::uint8_t bits, int limit) override {
        return inner_.status_clears(bits, limit);
    }
    bool virtual_time_us(std::uint64_t& now_us) const override {
        return inner_.virtual_time_us(now_us);
    }

  protected:
    midi::MachineServices& inner_;
};
