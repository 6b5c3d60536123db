// The simulated D-10 behind the interface model, wired in one place for the
// programs' built-in interface, the test harnesses, the fuzz bench, the
// benchmark and the soak: settings, synthesizer, the cable on virtual time,
// an optional tap on the cable (a recorder, a meter, a watchdog), and the
// MPU-401 model in front.
#pragma once

#include <functional>
#include <memory>

#include "ports/midi_link.h"
#include "ports/mpu401.h"
#include "simstack/sim_link.h"
#include "synth/settings.h"
#include "synth/synth.h"

namespace simstack {

// The interface as memput leaves it and a modern one works: thru off,
// exclusive messages passed to the computer.
inline constexpr ports::InterfaceState PREPARED_INTERFACE{false, true};
// As after power-on: thru on, exclusive messages kept from the computer.
inline constexpr ports::InterfaceState POWER_ON_INTERFACE{true, false};

class SimulatedStack {
  public:
    // Makes the tap, given the stack as far as it is built (settings,
    // synthesizer and cable); it is to pass everything on to `stack.link`.
    using TapMaker = std::function<std::unique_ptr<ports::MidiLink>(SimulatedStack& stack)>;

    // With `dump_panel`, the user stands at the synthesizer's "H-shake Dump"
    // screen (see SimLink).
    SimulatedStack(const synth::SynthSettings& settings, bool dump_panel,
                   const ports::InterfaceState& start = PREPARED_INTERFACE,
                   const TapMaker& tap = nullptr);
    SimulatedStack(const SimulatedStack&) = delete;
    SimulatedStack& operator=(const SimulatedStack&) = delete;

    template <class Tap>
    Tap& tap_as() {
        return static_cast<Tap&>(*tap);
    }

    synth::SynthSettings settings;
    synth::Synth synth;
    SimLink link;
    std::unique_ptr<ports::MidiLink> tap;
    ports::Mpu401 mpu;
};

}  // namespace simstack
