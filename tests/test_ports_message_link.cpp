// The device link over a port that carries whole messages, in the test's
// own process: a scripted port stands where JACK or the sequencer would.
#include <gtest/gtest.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "d10/message.h"
#include "host/clock.h"
#include "midi/exclusive.h"
#include "midi/machine.h"
#include "midi/mpu.h"
#include "ports/device_link.h"
#include "ports/message_port.h"
#include "ports/mpu401.h"

using namespace ports;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Messages = std::vector<Bytes>;

// A port that notes every message it is sent and hands over what it is
// given to deliver, each message whole once its time has come, waking the
// link through a timer.
class ScriptedMessagePort : public MessagePort {
  public:
    // What the port does when it is sent a message: the messages it then
    // delivers, each with its delay from that moment.
    struct Delivery {
        std::uint64_t after_us;
        Bytes message;
    };
    using Answer = std::vector<Delivery> (*)(const Bytes& sent);

    ScriptedMessagePort(Answer answer, std::uint64_t latency_us, Messages& sent)
        : answer_(answer), latency_us_(latency_us), sent_(sent) {
        timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    }
    ~ScriptedMessagePort() override { close(timer_); }

    int wake_fd() const override { return timer_; }
    bool take_input(Bytes& bytes) override {
        std::uint64_t expirations = 0;
        if (read(timer_, &expirations, sizeof expirations) < 0) {
            // Not due yet.
        }
        const std::uint64_t now = host::monotonic_us();
        while (!due_.empty() && due_.front().after_us <= now) {
            bytes.insert(bytes.end(), due_.front().message.begin(), due_.front().message.end());
            due_.pop_front();
        }
        arm();
        return true;
    }
    bool send_message(const std::uint8_t* bytes, std::size_t length) override {
        const Bytes message(bytes, bytes + length);
        sent_.push_back(message);
        if (answer_ == nullptr) return true;
        // The message crosses the cable before the far end acts on it.
        const std::uint64_t now = host::monotonic_us() + cable_time_us(length);
        for (Delivery& delivery : answer_(message)) {
            delivery.after_us += now + latency_us_;
            due_.push_back(delivery);
        }
        std::stable_sort(due_.begin(), due_.end(), [](const Delivery& a, const Delivery& b) {
            return a.after_us < b.after_us;
        });
        arm();
        return true;
    }
    std::string gone_reason() const override { return "gone"; }
    std::uint64_t delivery_latency_us() const override { return 2 * latency_us_; }

  private:
    void arm() {
        itimerspec when{};
        if (!due_.empty()) {
            const std::uint64_t at = std::max<std::uint64_t>(due_.front().after_us, 1);
            when.it_value.tv_sec = static_cast<time_t>(at / 1000000);
            when.it_value.tv_nsec = static_cast<long>(at % 1000000 * 1000);
        }
        timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr);
    }

    Answer answer_;
    std::uint64_t latency_us_;
    Messages& sent_;
    std::deque<Delivery> due_;
    int timer_ = -1;
};

// What the model writes reaches the port cut into whole messages, however
// the writing falls between the program's waits: all at once, a byte at a
// time, two at a time.
TEST(MessageLink, WhatTheModelWritesLeavesAsWholeMessages) {
    const struct {
        const char* what;
        Bytes written;
        Messages sent;
    } cases[] = {
        {"an exclusive message, at its F7",
         {0xF0, 0x41, 0x10, 0x16, 0x11, 0x00, 0x01, 0xF7},
         {{0xF0, 0x41, 0x10, 0x16, 0x11, 0x00, 0x01, 0xF7}}},
        {"a status byte inside an exclusive message ends it and is kept",
         {0xF0, 0x41, 0x10, 0xF6, 0x90, 0x3C, 0x40},
         {{0xF0, 0x41, 0x10}, {0xF6}, {0x90, 0x3C, 0x40}}},
        {"a channel message cuts an exclusive message short",
         {0xF0, 0x41, 0x90, 0x3C, 0x40},
         {{0xF0, 0x41}, {0x90, 0x3C, 0x40}}},
        {"a real-time byte goes at once, inside a message too",
         {0xF0, 0x41, 0xFE, 0x10, 0xF7, 0x90, 0xF8, 0x3C, 0x40},
         {{0xFE}, {0xF0, 0x41, 0x10, 0xF7}, {0xF8}, {0x90, 0x3C, 0x40}}},
        {"running status is written out in full",
         {0x90, 0x3C, 0x40, 0x3E, 0x40, 0xC0, 0x05, 0x06},
         {{0x90, 0x3C, 0x40}, {0x90, 0x3E, 0x40}, {0xC0, 0x05}, {0xC0, 0x06}}},
        {"a system common message ends running status; data bytes without one go nowhere",
         {0x3C, 0x90, 0x3C, 0x40, 0xF2, 0x01, 0x02, 0x3C, 0x40, 0xF7},
         {{0x90, 0x3C, 0x40}, {0xF2, 0x01, 0x02}, {0xF7}}},
    };
    for (const auto& c : cases) {
        for (const std::size_t chunk : {c.written.size(), std::size_t{1}, std::size_t{2}}) {
            Messages sent;
            DeviceLink link("\"scripted\"", std::make_unique<ScriptedMessagePort>(nullptr, 0, sent),
                            WaitBudget{});
            for (std::size_t i = 0; i < c.written.size(); ++i) {
                link.send(c.written[i]);
                if ((i + 1) % chunk == 0) link.pause_us(0);
            }
            link.pause_us(0);
            EXPECT_EQ(sent, c.sent) << c.what << ", " << chunk << " at a time";
        }
    }
}

// The synthesizer's DT1 answer to an RQ1 for `count` bytes at `address`.
Bytes answer_to(const Bytes& request) {
    const std::size_t count =
        (std::size_t{request[8]} << 14) | (std::size_t{request[9]} << 7) | request[10];
    Bytes answer = {d10::EXCLUSIVE, d10::MANUFACTURER, d10::DEFAULT_DEVICE, d10::MODEL,
                    d10::DT1,       request[5],        request[6],          request[7]};
    unsigned sum = request[5] + request[6] + request[7];
    for (std::size_t i = 0; i < count; ++i) {
        answer.push_back(static_cast<std::uint8_t>(i & 0x7F));
        sum += i & 0x7F;
    }
    answer.push_back(static_cast<std::uint8_t>((128 - sum % 128) % 128));
    answer.push_back(d10::END_OF_EXCLUSIVE);
    return answer;
}

// Other traffic of about TRAFFIC bytes (notes, three bytes each) and then
// the answer, each message whole once its last byte has crossed the cable.
template <std::size_t TRAFFIC>
std::vector<ScriptedMessagePort::Delivery> traffic_then_answer(const Bytes& request) {
    if (request.size() < 11 || request[4] != d10::RQ1) return {};
    std::vector<ScriptedMessagePort::Delivery> deliveries;
    std::uint64_t crossed = 0;
    for (std::size_t sent = 0; sent < TRAFFIC; sent += 3) {
        const Bytes note = {static_cast<std::uint8_t>(sent % 2 == 0 ? 0x90 : 0x80), 0x3C, 0x40};
        crossed += cable_time_us(note.size());
        deliveries.push_back({crossed, note});
    }
    const Bytes answer = answer_to(request);
    crossed += cable_time_us(answer.size());
    deliveries.push_back({crossed, answer});
    return deliveries;
}

struct ReadBack {
    std::int16_t received;
    std::size_t requests;
};

// `latency_us`: how late the port hands a message over after its last
// byte has crossed (a JACK period: 5333 us at 256 frames, 21333 at 1024).
ReadBack read_back(ScriptedMessagePort::Answer answer, std::int16_t count,
                   std::uint64_t latency_us) {
    Messages sent;
    DeviceLink link("\"scripted\"",
                    std::make_unique<ScriptedMessagePort>(answer, latency_us, sent), WaitBudget{});
    Mpu401 mpu(link, InterfaceState{false, true});
    midi::set_machine_services(&mpu);
    midi::setup_interface();
    std::vector<std::int16_t> buffer(static_cast<std::size_t>(count));
    const std::int16_t received = midi::request_data({0x04, 0x00, 0x00}, count, buffer.data());
    midi::set_machine_services(nullptr);
    return {received, sent.size()};
}

// The read-back's rule: other traffic and reads that found nothing count
// alike, 500 in all before the answer's F0. On a cable the answer's bytes
// follow the traffic's at once; a port that hands over each message whole
// shows nothing while the answer crosses, and that time must not count as
// reads that found nothing: the answer is taken at the first request, as
// on a cable, up to the rule's own count.
TEST(MessageLink, AnAnswerThatComesWholeIsTakenAsOnACableBehindOtherTraffic) {
    const struct {
        const char* what;
        ScriptedMessagePort::Answer answer;
        std::int16_t count;
        std::uint64_t latency_us;
        std::size_t requests;
    } cases[] = {
        {"a timbre alone", traffic_then_answer<0>, 8, 5333, 1},
        {"a timbre behind 490 bytes", traffic_then_answer<490>, 8, 5333, 1},
        {"a tone behind 200 bytes", traffic_then_answer<200>, 246, 5333, 1},
        {"a tone behind 480 bytes", traffic_then_answer<480>, 246, 5333, 1},
        {"a tone behind 480 bytes, a long period", traffic_then_answer<480>, 246, 21333, 1},
        // Past the rule's count the request is sent again, and the answer
        // to the first is taken for it, as on a cable.
        {"a timbre behind 510 bytes", traffic_then_answer<510>, 8, 5333, 2},
    };
    for (const auto& c : cases) {
        const ReadBack done = read_back(c.answer, c.count, c.latency_us);
        EXPECT_EQ(done.requests, c.requests) << c.what;
        EXPECT_EQ(done.received, c.count) << c.what;
    }
}

}  // namespace
