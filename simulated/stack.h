// The simulated D-10 behind the interface model, wired in one place for the
// programs' built-in interface, the test harnesses, the fuzz bench, the
// benchmark and the soak: settings, synthesizer, the cable on virtual time,
// an optional tap on the cable (a recorder, a meter, a watchdog), and the
// MPU-401 model in front.
#pragma once

#include <functional>
#include <memory>

#include "host/midi_link.h"
#include "host/mpu401.h"
#include "sim/settings.h"
#include "sim/synth.h"
#include "simulated/sim_link.h"

namespace simulated {

// The interface as memput leaves it and a modern one works: thru off,
// exclusive messages passed to the computer.
inline constexpr host::InterfaceState PREPARED_INTERFACE{false, true};
// As after power-on: thru on, exclusive messages kept from the computer.
inline constexpr host::InterfaceState POWER_ON_INTERFACE{true, false};

class SimulatedStack {
  public:
    // Makes the tap, given the stack as far as it is built (settings,
    // synthesizer and cable); it is to pass everything on to `stack.link`.
    using TapMaker = std::function<std::unique_ptr<host::MidiLink>(SimulatedStack& stack)>;

    // With `dump_panel`, the user stands at the synthesizer's "H-shake Dump"
    // screen (see SimLink).
    SimulatedStack(const sim::SynthSettings& settings, bool dump_panel,
                   const host::InterfaceState& start = PREPARED_INTERFACE,
                   const TapMaker& tap = nullptr);
    SimulatedStack(const SimulatedStack&) = delete;
    SimulatedStack& operator=(const SimulatedStack&) = delete;

    template <class Tap>
    Tap& tap_as() {
        return static_cast<Tap&>(*tap);
    }

    sim::SynthSettings settings;
    sim::Synth synth;
    SimLink link;
    std::unique_ptr<host::MidiLink> tap;
    host::Mpu401 mpu;
};

}  // namespace simulated
