#include "simstack/stack.h"

namespace simstack {

using namespace midi;
using namespace ports;
using namespace synth;

SimulatedStack::SimulatedStack(const SynthSettings& settings_in, bool dump_panel,
                               const InterfaceState& start, const TapMaker& make_tap)
    : settings(settings_in),
      synth(settings),
      link(synth, settings, dump_panel),
      tap(make_tap ? make_tap(*this) : nullptr),
      mpu(tap ? *tap : static_cast<MidiLink&>(link), start) {}

}  // namespace simstack
