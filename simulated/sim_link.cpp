#include "simulated/sim_link.h"

SimLink::SimLink(Synth& synth, const SynthSettings& settings, bool dump_panel)
    : synth_(synth),
      to_synth_(settings.to_synth_noise),
      from_synth_(settings.from_synth_noise),
      auto_dump_us_(std::uint64_t{settings.auto_dump_ms} * 1000),
      dump_panel_(dump_panel && settings.auto_dump_ms != 0) {}

void SimLink::port_access(bool idle_poll, bool) {
    now_us_ += PORT_ACCESS_US;
    idle_us_ = idle_poll ? idle_us_ + PORT_ACCESS_US : 0;
    if (dump_panel_ && idle_us_ >= auto_dump_us_) {
        dump_panel_ = false;
        synth_.start_handshake_dump(now_us_);
    }
    run_cable();
}

void SimLink::run_cable() {
    std::uint8_t byte;
    while (to_synth_.receive(now_us_, byte)) synth_.receive(byte, now_us_);
    synth_.advance(now_us_);
    while (from_synth_.receive(now_us_, byte)) arrived_.push_back(byte);
    if (from_synth_.idle(now_us_) && synth_.next_output(now_us_, byte)) {
        from_synth_.send(byte, now_us_);
        ++bytes_carried_;
    }
}

bool SimLink::can_send() {
    return to_synth_.idle(now_us_);
}

void SimLink::send(std::uint8_t byte) {
    to_synth_.send(byte, now_us_);
    ++bytes_carried_;
}

bool SimLink::receive(std::uint8_t& byte) {
    if (arrived_.empty()) return false;
    byte = arrived_.front();
    arrived_.pop_front();
    return true;
}

void SimLink::pause_us(std::uint32_t duration_us) {
    // The cable and the synthesizer go on while the program pauses.
    const std::uint64_t end_us = now_us_ + duration_us;
    while (now_us_ < end_us) {
        now_us_ += PORT_ACCESS_US;
        run_cable();
    }
}
