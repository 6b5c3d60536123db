#include "fuzz/fuzz_bench.h"

#include <algorithm>

#include "midi/mpu.h"

using namespace midi;
using namespace host;
using namespace ports;
using namespace synth;
using namespace simstack;

FuzzBench::FuzzBench(const SynthSettings& settings_in)
    : stack(settings_in, false, PREPARED_INTERFACE,
            [](SimulatedStack& s) { return std::make_unique<RecordingLink>(s.link); }),
      recorder(stack.tap_as<RecordingLink>()) {
    set_machine_services(&stack.mpu);
}

FuzzBench::~FuzzBench() {
    set_machine_services(nullptr);
}

void FuzzBench::settle() {
    stack.link.pause_us(1000);
    stack.mpu.port_in(MPU_STATUS_PORT);
}

namespace {

// Status reads on an empty input after which the synthesizer sends its
// next turn: a few reads' waits of the driver.
constexpr long STARVED_READS = 1000;
const Bytes VALID_EOD = {0xF0, 0x41, 0x10, 0x16, 0x45, 0xF7};

}  // namespace

ScriptedSynth::ScriptedSynth(std::vector<Bytes> turns, int eods)
    : turns_(std::move(turns)), eods_left_(eods) {
    next_turn();
}

void ScriptedSynth::port_access(bool idle_poll, bool) {
    starved_ = idle_poll && taken_ == midi_in_.size() ? starved_ + 1 : 0;
    if (starved_ == STARVED_READS) {
        starved_ = 0;
        if (!next_turn()) property_failed("the receiver still waits after the EOD messages");
    }
}

std::uint64_t ScriptedSynth::quiet_accesses(bool idle_poll, bool, std::uint64_t most) {
    if (taken_ != midi_in_.size()) return 0;
    if (!idle_poll) {
        starved_ = 0;
        return most;
    }
    const std::uint64_t quiet =
        std::min<std::uint64_t>(most, static_cast<std::uint64_t>(STARVED_READS - 1 - starved_));
    starved_ += static_cast<long>(quiet);
    return quiet;
}

void ScriptedSynth::send(std::uint8_t byte) {
    sent.push_back(byte);
    if (sent.size() % 6 == 0) next_turn();
}

bool ScriptedSynth::receive(std::uint8_t& byte) {
    if (taken_ == midi_in_.size()) return false;
    byte = midi_in_[taken_++];
    return true;
}

bool ScriptedSynth::next_turn() {
    const Bytes* turn = nullptr;
    if (next_ < turns_.size()) {
        turn = &turns_[next_++];
    } else if (eods_left_ > 0) {
        --eods_left_;
        turn = &VALID_EOD;
    } else {
        return false;
    }
    midi_in_.insert(midi_in_.end(), turn->begin(), turn->end());
    offered.insert(offered.end(), turn->begin(), turn->end());
    return true;
}
