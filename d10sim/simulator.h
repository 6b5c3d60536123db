// d10sim's run: the real-time synthesizer between its port and its panel,
// the state file saved when the cable has been quiet a while.
#pragma once

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "d10sim/live_synth.h"
#include "d10sim/options.h"
#include "d10sim/panel.h"
#include "d10sim/panel_keys.h"
#include "d10sim/port.h"
#include "d10sim/quit_signals.h"
#include "d10sim/state_saver.h"
#include "d10sim/statistics.h"
#include "host/catalog.h"
#include "host/clock.h"
#include "synth/settings.h"
#include "synth/synth.h"

namespace d10sim {

// After this long without a byte on the cable, memory that was written is
// saved: a set-up of hundreds of records is saved once, not at each record.
constexpr std::uint64_t SAVE_QUIET_US = 300000;
// While no program has the port open, this often the pseudo-terminal is
// looked at again (its hang-up shows until a program opens it).
constexpr std::uint64_t CONNECT_CHECK_US = 10000;
constexpr std::size_t READ_CHUNK = 4096;
// The computer writes faster than the cable carries (a program hands a
// whole message over at once); beyond this many bytes waiting for the
// cable the port is not read, so that what a program, or a device that
// never runs dry, writes waits in the system's buffer instead of filling
// the memory.
constexpr std::uint64_t MAX_CABLE_BACKLOG = 16384;

class Simulator {
  public:
    Simulator(const Options& options, const synth::SynthSettings& settings)
        : options_(options),
          synth_(settings),
          state_(options.state_path),
          port_(open_port(options)),
          live_(synth_, settings, host::monotonic_us()) {
        state_.load(synth_.memory());
        // What the unit passes by, and why, on the log.
        synth_.on_ignored([this](const synth::IgnoredMessage& ignored) {
            say(synth::ignored_message_text(ignored));
        });
        // A device given by path is connected from the start; the
        // pseudo-terminal, the JACK client and the sequencer port wait for
        // a program.
        connected_ = !port_.waits_for_program();
        if (connected_ && options_.dump_after_us)
            dump_due_us_ = host::monotonic_us() + *options_.dump_after_us;
        dump_timer_used_ = connected_;
    }

    int run(const sigset_t& sleep_mask) {
        if (port_.pseudo())
            std::printf("MPU_PORT=%s\n", port_.name().c_str());
        else if (!port_.word().empty())
            std::printf("MPU_PORT=%s\n", port_.word().c_str());
        else
            say(host::formatted(host::tool_text("playing on \"%s\""), port_.name().c_str()));
        if (keys_.terminal())
            say(host::tool_text(
                "keys: d or Enter = start the handshake dump, s = show memory, q = quit"));
        std::fflush(stdout);

        std::vector<std::uint8_t> to_computer;
        while (!quit_ && quit_signal_number() == 0) {
            to_computer.clear();
            live_.run_until(host::monotonic_us(), to_computer);
            hand_over(to_computer);
            look_around();
            sleep(sleep_mask);
        }
        if (state_.kept() && state_.changed(synth_.memory()) && !state_.save(synth_.memory()))
            return 2;
        if (options_.stats) print_stats();
        return 0;
    }

  private:
    static Port open_port(const Options& options) {
        if (!options.jack_name.empty()) return Port::jack(options.jack_name);
        if (!options.seq_name.empty()) return Port::seq(options.seq_name);
        if (!options.port_path.empty()) return Port::device(options.port_path);
        return Port::pseudo_terminal();
    }

    void say(const std::string& text) const {
        if (!options_.quiet) std::printf("d10sim: %s\n", text.c_str());
        std::fflush(stdout);
    }

    void hand_over(const std::vector<std::uint8_t>& bytes) {
        if (connected_ && !bytes.empty()) port_.write_bytes(bytes);
    }

    // The panel's timer, the dump's start and end, saving, and programs
    // coming and going.
    void look_around() {
        const std::uint64_t now = live_.now_us();
        if (dump_due_us_ && now >= *dump_due_us_) {
            dump_due_us_.reset();
            live_.start_dump();
        }
        const bool dumping = synth_.dump_running();
        if (dumping != was_dumping_)
            say(dumping ? host::tool_text("handshake dump started")
                        : host::tool_text("handshake dump over"));
        was_dumping_ = dumping;
        if (live_.take_input_note()) save_due_ = true;
        if (save_due_ && live_.quiet_for(SAVE_QUIET_US)) {
            save_due_ = false;
            if (state_.changed(synth_.memory()) && state_.save(synth_.memory()))
                say(host::formatted(host::tool_text("memory saved in \"%s\""),
                                    state_.path().c_str()));
        }
        if (port_.waits_for_program() && !connected_ && now >= next_connect_check_us_) {
            next_connect_check_us_ = now + CONNECT_CHECK_US;
            if (!port_.hung_up()) {
                connected_ = true;
                say(host::tool_text("a program opened the port"));
                if (options_.dump_after_us && !dump_timer_used_)
                    dump_due_us_ = now + *options_.dump_after_us;
                dump_timer_used_ = true;
            }
        }
    }

    void sleep(const sigset_t& sleep_mask) {
        std::uint64_t wake = live_.next_wake_us();
        if (dump_due_us_) wake = std::min(wake, *dump_due_us_);
        if (port_.waits_for_program() && !connected_) wake = std::min(wake, next_connect_check_us_);
        // Once that time has passed, the save waits for the end of what
        // keeps it (a dump, a byte on the cable), which wakes the loop too.
        const std::uint64_t save_us = live_.quiet_at_us(SAVE_QUIET_US);
        if (save_due_ && save_us > live_.now_us()) wake = std::min(wake, save_us);
        pollfd entries[2];
        nfds_t count = 0;
        int keys = -1;
        int port = -1;
        if (keys_.reading()) {
            keys = static_cast<int>(count);
            entries[count++] = {STDIN_FILENO, POLLIN, 0};
        }
        if (connected_ && live_.to_synth_backlog() < MAX_CABLE_BACKLOG) {
            // What a message port gave beyond one read is taken now.
            if (port_.input_pending()) {
                take_port(0);
                return;
            }
            port = static_cast<int>(count);
            entries[count++] = {port_.fd(), POLLIN, 0};
        }

        // With nothing due it sleeps until the computer or the panel has
        // something.
        const std::uint64_t now = host::monotonic_us();
        const std::uint64_t left_us = wake > now ? wake - now : 0;
        const timespec timeout{static_cast<time_t>(left_us / 1000000),
                               static_cast<long>(left_us % 1000000 * 1000)};
        const bool timed = wake != LiveSynth::NO_WAKE;
        const int ready = ppoll(entries, count, timed ? &timeout : nullptr, &sleep_mask);
        if (ready <= 0) return;
        note_pending_quit_signal();
        if (keys >= 0 && entries[keys].revents != 0) take_keys();
        if (port >= 0 && entries[port].revents != 0) take_port(entries[port].revents);
    }

    void take_keys() {
        char keys[64];
        const ssize_t count = read(STDIN_FILENO, keys, sizeof keys);
        if (count < 0 && errno == EINTR) return;
        if (count <= 0) {
            if (keys_.end_of_input()) quit_ = true;
            return;
        }
        for (ssize_t i = 0; i < count; ++i) {
            switch (keys[i]) {
                case 'd':
                case 'D':
                case '\n':
                case '\r':
                    live_.start_dump();
                    break;
                case 's':
                case 'S':
                    std::fputs(memory_summary(synth_.memory(), host::tool_text("Tones:"),
                                              host::tool_text("Patches:"))
                                   .c_str(),
                               stdout);
                    std::fflush(stdout);
                    break;
                case 'q':
                case 'Q':
                    quit_ = true;
                    break;
                default:
                    break;
            }
        }
    }

    void take_port(short revents) {
        std::uint8_t buffer[READ_CHUNK];
        const ssize_t count = port_.read_bytes(buffer, sizeof buffer);
        if (count > 0) {
            std::vector<std::uint8_t> to_computer;
            live_.run_until(host::monotonic_us(), to_computer);
            hand_over(to_computer);
            live_.from_computer(buffer, static_cast<std::size_t>(count));
            return;
        }
        // A read of nothing from a port that said it was readable is its
        // end going away (a device that reads as an end of file, /dev/null),
        // as is a read error; only a port that has nothing yet stays.
        const int read_errno = errno;
        const bool nothing_yet = count < 0 && (read_errno == EAGAIN || read_errno == EWOULDBLOCK);
        if (nothing_yet && (revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) return;
        if (!port_.pseudo()) {
            const std::string reason = count < 0 && !nothing_yet
                                           ? std::strerror(read_errno)
                                           : host::tool_text("device hung up");
            std::fprintf(stderr, host::tool_text("d10sim: \"%s\" failed: %s\n"),
                         port_.name().c_str(), reason.c_str());
            quit_ = true;
            return;
        }
        connected_ = false;
        next_connect_check_us_ = live_.now_us() + CONNECT_CHECK_US;
        say(host::tool_text("the program closed the port"));
    }

    void print_stats() const {
        std::fputs(traffic_line(live_.traffic().figures()).c_str(), stderr);
    }

    const Options& options_;
    synth::Synth synth_;
    StateFile state_;
    Port port_;
    PanelKeys keys_;
    LiveSynth live_;
    bool connected_ = false;
    std::uint64_t next_connect_check_us_ = 0;
    std::optional<std::uint64_t> dump_due_us_;
    // --dump-after serves the first program that opens the port only: the
    // unit ignores a handshake load while it dumps.
    bool dump_timer_used_ = false;
    bool was_dumping_ = false;
    bool save_due_ = false;
    bool quit_ = false;
};

}  // namespace d10sim
