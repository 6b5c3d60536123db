// The built-in simulated synthesizer behind the interface, on virtual time:
// each port access moves a virtual clock on by the time of one port read on
// a PC-9801, and bytes cross the simulated cable at MIDI speed. Nothing
// sleeps, so a transfer of minutes of MIDI time runs in moments, and every
// run is the same. Between the moments at which something happens (a byte
// arrives, the cable is free again, the synthesizer has something due) the
// clock is moved on in one step, by as many port accesses as fit.
#pragma once

#include <cstdint>
#include <deque>

#include "ports/midi_link.h"
#include "synth/settings.h"
#include "synth/synth.h"
#include "synth/wire.h"

namespace simstack {

// About one I/O port read on a PC-9801.
constexpr std::uint64_t PORT_ACCESS_US = 2;
// Once nothing has been due for this long (virtual time), nothing can
// happen but a key or a signal (memgrab waiting for a dump that never
// starts): the clock then runs at the wall clock's pace, the process
// asleep meanwhile, as on a real port. Every wait of the programs that
// ends by itself ends well before.
constexpr std::uint64_t REAL_TIME_AFTER_US = 60'000'000;

class SimLink : public ports::MidiLink {
  public:
    // With `dump_panel`, the user stands at the synthesizer's
    // "H-shake Dump" screen and presses ENTER once the computer has been
    // waiting for input for the settings' auto_dump_ms.
    SimLink(synth::Synth& synth, const synth::SynthSettings& settings, bool dump_panel);

    void port_access(bool idle_poll, bool in_message) override;
    std::uint64_t quiet_accesses(bool idle_poll, bool in_message, std::uint64_t most) override;
    bool can_send() override;
    void send(std::uint8_t byte) override;
    bool receive(std::uint8_t& byte) override;
    void pause_us(std::uint32_t duration_us) override;

    std::uint64_t now_us() const { return now_us_; }
    bool virtual_time_us(std::uint64_t& now_us) const override {
        now_us = now_us_;
        return true;
    }
    // Every byte that crossed the cable, both ways.
    std::uint64_t bytes_carried() const { return bytes_carried_; }

  private:
    void run_cable();
    // The earliest time at which a port access has something to do, for
    // a cable run at the current time.
    std::uint64_t next_event_us(bool idle_poll) const;
    // Steps of the clock from now on that find nothing to do, at most
    // `most`; the clock is moved past them. `idle_poll`: they are status
    // reads that find nothing to read, which the panel's timer counts.
    std::uint64_t skip_quiet(bool idle_poll, std::uint64_t most);

    synth::Synth& synth_;
    synth::Wire to_synth_;
    synth::Wire from_synth_;
    std::deque<std::uint8_t> arrived_;
    std::uint64_t now_us_ = 0;
    // The time the cable and the synthesizer were last brought up to; a
    // time not yet reached is never skipped.
    std::uint64_t cable_run_us_ = UINT64_MAX;
    std::uint64_t idle_us_ = 0;
    std::uint64_t auto_dump_us_;
    bool dump_panel_;
    std::uint64_t bytes_carried_ = 0;
    // Since when nothing has been due; UINT64_MAX while something is.
    std::uint64_t nothing_due_since_us_ = UINT64_MAX;
};

}  // namespace simstack
