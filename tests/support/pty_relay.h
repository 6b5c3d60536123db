// A box on the cable between a program and d10sim: two pseudo-terminals,
// the program on one (MPU_PORT=program_port()), d10sim on the other
// (--port synth_port()), and a thread that passes the bytes between them.
// It can rewrite the address of one DT1 to the synthesizer with its
// checksum made right again, so that nothing a receiver checks shows it,
// or stop passing bytes either way, as a synthesizer switched off does, or
// send the program's messages back to it too, as MIDI thru on an
// interface does.
#pragma once

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "d10/address.h"
#include "d10/message.h"

class PtyRelay {
  public:
    PtyRelay() {
        termios raw{};
        cfmakeraw(&raw);
        for (Pair* pair : {&program_, &synth_}) {
            char name[256] = {};
            if (openpty(&pair->master, &pair->slave, name, &raw, nullptr) == 0) pair->path = name;
        }
        thread_ = std::thread([this] { run(); });
    }
    ~PtyRelay() {
        stop_ = true;
        thread_.join();
        for (Pair* pair : {&program_, &synth_}) {
            close(pair->master);
            close(pair->slave);
        }
    }
    PtyRelay(const PtyRelay&) = delete;
    PtyRelay& operator=(const PtyRelay&) = delete;

    const std::string& program_port() const { return program_.path; }
    const std::string& synth_port() const { return synth_.path; }

    // The first DT1 to the synthesizer for linear address `from` stores at
    // `to` instead; its checksum is made right for the new address.
    void rewrite_dt1(std::uint32_t from, std::uint32_t to) {
        rewrite_from_ = from;
        rewrite_to_ = to;
    }
    bool rewritten() const { return rewritten_; }
    // From the `messages`-th exclusive message to the synthesizer on (from
    // 1), nothing passes either way.
    void stop_passing_at(int messages) { stop_at_ = messages; }
    // Every exclusive message from the program also goes back to it, as it
    // was sent, beside what the synthesizer answers.
    void echo_to_program() { echo_ = true; }

  private:
    struct Pair {
        int master = -1;
        int slave = -1;
        std::string path;
    };

    void run() {
        std::vector<std::uint8_t> message;
        int messages = 0;
        while (!stop_) {
            pollfd entries[2] = {{program_.master, POLLIN, 0}, {synth_.master, POLLIN, 0}};
            if (poll(entries, 2, 20) <= 0) continue;
            std::uint8_t buffer[4096];
            if ((entries[1].revents & POLLIN) != 0) {
                const ssize_t got = read(synth_.master, buffer, sizeof buffer);
                if (got > 0 && !stopped(messages)) write_all(program_.master, buffer, got);
            }
            if ((entries[0].revents & POLLIN) == 0) continue;
            const ssize_t got = read(program_.master, buffer, sizeof buffer);
            for (ssize_t i = 0; i < got; ++i) {
                const std::uint8_t byte = buffer[i];
                if (byte == d10::EXCLUSIVE) {
                    message = {byte};
                    ++messages;
                    continue;
                }
                if (message.empty()) {
                    if (!stopped(messages)) write_all(synth_.master, &byte, 1);
                    continue;
                }
                message.push_back(byte);
                if (byte != d10::END_OF_EXCLUSIVE) continue;
                change(message);
                if (!stopped(messages)) write_all(synth_.master, message.data(), message.size());
                if (echo_) write_all(program_.master, message.data(), message.size());
                message.clear();
            }
        }
    }

    bool stopped(int messages) const { return stop_at_ > 0 && messages >= stop_at_; }

    // F0 41 dev 16 12 a a a data... sum F7
    void change(std::vector<std::uint8_t>& message) {
        if (rewritten_ || message.size() < 11 || message[4] != d10::DT1) return;
        const std::uint32_t at = d10::linear_address(message[5], message[6], message[7]);
        if (at != rewrite_from_) return;
        const d10::SevenBitAddress to = d10::seven_bit_address(rewrite_to_);
        message[5] = static_cast<std::uint8_t>(to.high);
        message[6] = static_cast<std::uint8_t>(to.middle);
        message[7] = static_cast<std::uint8_t>(to.low);
        const std::size_t sum_at = message.size() - 2;
        message[sum_at] = d10::checksum(message.data() + 5, sum_at - 5);
        rewritten_ = true;
    }

    static void write_all(int fd, const std::uint8_t* bytes, std::size_t count) {
        while (count > 0) {
            const ssize_t put = write(fd, bytes, count);
            if (put <= 0) return;
            bytes += put;
            count -= static_cast<std::size_t>(put);
        }
    }

    Pair program_;
    Pair synth_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint32_t> rewrite_from_{0xFFFFFFFF};
    std::atomic<std::uint32_t> rewrite_to_{0};
    std::atomic<bool> rewritten_{false};
    std::atomic<int> stop_at_{0};
    std::atomic<bool> echo_{false};
    std::thread thread_;
};
