// A program against the built-in simulator, traced: every byte on the
// cable with the virtual time at which it went out or was taken. Run once
// as the interface runs (the clock passing in one step over port accesses
// that find nothing to do) and once with every port access made on its
// own, the two traces must be the same to the byte and the microsecond.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/console.h"
#include "midi/machine.h"
#include "midi/mpu.h"
#include "ports/midi_link.h"
#include "ports/mpu401.h"
#include "simstack/stack.h"
#include "support/forwarding.h"
#include "synth/memory.h"
#include "synth/settings.h"
#include "synth/synth.h"

struct SimTrace {
    using TimedBytes = std::vector<std::pair<std::uint64_t, std::uint8_t>>;
    TimedBytes sent;      // by the interface, when it put the byte on the cable
    TimedBytes received;  // by the interface, when it took the byte from the cable
    std::uint64_t end_us = 0;
    int exit_code = -1;
    std::string screen;
    synth::SynthMemory memory;
};

// Between the interface and the simulator's link: notes each byte with the
// time, and with `one_by_one` hides the link's quiet accesses, so that the
// interface makes every port access as a call of its own.
class TracingLink : public ForwardingLink<simstack::SimLink> {
  public:
    TracingLink(simstack::SimLink& inner, SimTrace& trace, bool one_by_one)
        : ForwardingLink(inner), trace_(trace), one_by_one_(one_by_one) {}
    std::uint64_t quiet_accesses(bool idle_poll, bool in_message, std::uint64_t most) override {
        return one_by_one_ ? 0 : inner_.quiet_accesses(idle_poll, in_message, most);
    }
    void send(std::uint8_t byte) override {
        trace_.sent.emplace_back(inner_.now_us(), byte);
        inner_.send(byte);
    }
    bool receive(std::uint8_t& byte) override {
        if (!inner_.receive(byte)) return false;
        trace_.received.emplace_back(inner_.now_us(), byte);
        return true;
    }

  private:
    SimTrace& trace_;
    bool one_by_one_;
};

// Runs `program` with the keys on standard input, in the current directory.
inline SimTrace trace_program(const std::string& settings_text, bool dump_panel, bool one_by_one,
                              const std::string& keys, const std::function<int()>& program) {
    SimTrace trace;
    synth::SynthSettings settings;
    std::string error;
    EXPECT_TRUE(synth::parse_synth_settings(settings_text, settings, error)) << error;
    simstack::SimulatedStack stack(
        settings, dump_panel, simstack::PREPARED_INTERFACE, [&](simstack::SimulatedStack& s) {
            return std::make_unique<TracingLink>(s.link, trace, one_by_one);
        });
    simstack::SimLink& link = stack.link;
    midi::set_machine_services(&stack.mpu);
    host::set_console_encoding(host::ConsoleEncoding::SHIFT_JIS);

    std::FILE* key_file = std::tmpfile();
    std::fputs(keys.c_str(), key_file);
    std::rewind(key_file);
    const int saved_stdin = dup(STDIN_FILENO);
    dup2(fileno(key_file), STDIN_FILENO);
    testing::internal::CaptureStdout();
    trace.exit_code = program();
    // Time goes on after the program: a last byte still in the interface
    // reaches the cable.
    link.pause_us(1000);
    stack.mpu.port_in(midi::MPU_STATUS_PORT);
    trace.screen = testing::internal::GetCapturedStdout();
    dup2(saved_stdin, STDIN_FILENO);
    close(saved_stdin);
    std::fclose(key_file);

    trace.end_us = link.now_us();
    trace.memory = stack.synth.memory();
    midi::set_machine_services(nullptr);
    return trace;
}

// Where two traces part, or empty when they are the same.
inline std::string first_difference(const SimTrace::TimedBytes& a, const SimTrace::TimedBytes& b) {
    for (std::size_t i = 0; i < a.size() || i < b.size(); ++i) {
        if (i < a.size() && i < b.size() && a[i] == b[i]) continue;
        const auto show = [&](const SimTrace::TimedBytes& t) {
            return i < t.size()
                       ? std::to_string(t[i].second) + " at " + std::to_string(t[i].first) + " us"
                       : std::string("nothing");
        };
        return "byte " + std::to_string(i) + ": " + show(a) + " / " + show(b);
    }
    return "";
}

// Both runs; the program must leave its files as it found them for the
// second run (the caller's `program` writes them afresh).
inline void expect_same_with_every_access(const std::string& settings, bool dump_panel,
                                          const std::string& keys,
                                          const std::function<int()>& program) {
    const SimTrace skipping = trace_program(settings, dump_panel, false, keys, program);
    const SimTrace one_by_one = trace_program(settings, dump_panel, true, keys, program);
    EXPECT_FALSE(skipping.sent.empty());
    EXPECT_EQ(first_difference(skipping.sent, one_by_one.sent), "") << "sent";
    EXPECT_EQ(first_difference(skipping.received, one_by_one.received), "") << "received";
    EXPECT_EQ(skipping.end_us, one_by_one.end_us);
    EXPECT_EQ(skipping.exit_code, one_by_one.exit_code);
    EXPECT_EQ(skipping.screen, one_by_one.screen);
    EXPECT_TRUE(skipping.memory == one_by_one.memory);
}
