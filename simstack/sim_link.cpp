#include "simstack/sim_link.h"

#include <time.h>

#include <algorithm>

namespace simstack {

using namespace ports;
using namespace ports;
using namespace synth;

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

std::uint64_t SimLink::quiet_accesses(bool idle_poll, bool, std::uint64_t most) {
    if (!arrived_.empty()) return 0;
    const std::uint64_t quiet = skip_quiet(idle_poll, most);
    if (quiet > 0) idle_us_ = idle_poll ? idle_us_ + quiet * PORT_ACCESS_US : 0;
    return quiet;
}

std::uint64_t SimLink::next_event_us(bool idle_poll) const {
    std::uint64_t due = UINT64_MAX;
    const auto consider = [&](std::uint64_t at_us) {
        due = std::min(due, std::max(at_us, now_us_ + 1));
    };
    consider(to_synth_.next_arrival_us());
    consider(from_synth_.next_arrival_us());
    // The interface's held byte leaves when the cable is free.
    if (!to_synth_.idle(now_us_)) consider(to_synth_.busy_until_us());
    const bool output_idle = from_synth_.idle(now_us_);
    if (!output_idle) consider(from_synth_.busy_until_us());
    consider(synth_.next_change_us(now_us_, output_idle));
    // The user at the panel presses ENTER once the computer has waited long enough.
    if (dump_panel_ && idle_poll) consider(now_us_ + (auto_dump_us_ - idle_us_));
    return due;
}

std::uint64_t SimLink::skip_quiet(bool idle_poll, std::uint64_t most) {
    if (cable_run_us_ != now_us_) return 0;
    const std::uint64_t due = next_event_us(idle_poll);
    // The k-th access from now comes at now + k x PORT_ACCESS_US; it is
    // quiet while that is before `due`.
    const std::uint64_t quiet = std::min(most, (due - now_us_ - 1) / PORT_ACCESS_US);
    if (quiet == 0) return 0;
    if (due != UINT64_MAX) {
        nothing_due_since_us_ = UINT64_MAX;
    } else if (nothing_due_since_us_ == UINT64_MAX) {
        nothing_due_since_us_ = now_us_;
    } else if (now_us_ - nothing_due_since_us_ >= REAL_TIME_AFTER_US) {
        // Asleep for the time skipped, a tenth of a second at most, so
        // that a key is seen soon; a signal breaks the sleep.
        const std::uint64_t sleep_us = std::min<std::uint64_t>(quiet * PORT_ACCESS_US, 100'000);
        timespec pause{static_cast<time_t>(sleep_us / 1'000'000),
                       static_cast<long>(sleep_us % 1'000'000 * 1000)};
        nanosleep(&pause, nullptr);
    }
    now_us_ += quiet * PORT_ACCESS_US;
    cable_run_us_ = now_us_;
    return quiet;
}

void SimLink::run_cable() {
    cable_run_us_ = now_us_;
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
    nothing_due_since_us_ = UINT64_MAX;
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
        const std::uint64_t steps_left = (end_us - now_us_ - 1) / PORT_ACCESS_US + 1;
        if (skip_quiet(false, steps_left) == steps_left) break;
        now_us_ += PORT_ACCESS_US;
        run_cable();
    }
}

}  // namespace simstack
