// What every fuzz target shares: a fresh simulated D-10 behind the
// interface model for each input, with a recorder of MIDI OUT, and a
// process set up once so that the programs' screens and key reads go
// nowhere and cost nothing. The bench's classes live in fuzz_bench.cpp,
// built without the fuzzer's instrumentation: they run at every port
// access.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/console.h"
#include "midi/machine.h"
#include "ports/midi_link.h"
#include "ports/mpu401.h"
#include "simstack/stack.h"
#include "synth/settings.h"
#include "synth/synth.h"
#include "tests/support/recording_link.h"

// A finding: the property named does not hold for this input.
[[noreturn]] inline void property_failed(const char* what) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
}

inline void check(bool holds, const char* what) {
    if (!holds) property_failed(what);
}

// memprep's unit option, worked out apart from memprep: the device ID that
// the u words among `options` give (the last one wins: the number behind
// the u, its low eight bits less one), unit 17 when that is no unit from
// 17 to 32.
inline std::uint8_t expected_device_id(const std::vector<std::string>& options) {
    std::uint8_t id = 0x10;
    for (const std::string& word : options) {
        if (word.empty() || (word[0] != 'u' && word[0] != 'U')) continue;
        std::size_t i = 1;
        while (i < word.size() && (word[i] == ' ' || word[i] == '\t')) ++i;
        bool negative = false;
        if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
        unsigned value = 0;
        for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i)
            value = value * 10 + static_cast<unsigned>(word[i] - '0');
        if (negative) value = 0u - value;
        id = static_cast<std::uint8_t>(value - 1);
    }
    const auto as_signed = static_cast<std::int8_t>(id);
    return as_signed < 0x10 || as_signed > 0x1F ? 0x10 : id;
}

// Screens to /dev/null, keys from /dev/null (every key read meets the end
// of the input), and a scratch directory for the files the programs read
// and write. The working directory stays: the fuzzer writes its findings
// there.
inline std::string quiet_process() {
    std::fflush(stdout);
    const int null_out = open("/dev/null", O_WRONLY);
    const int null_in = open("/dev/null", O_RDONLY);
    if (null_out < 0 || null_in < 0) property_failed("cannot open /dev/null");
    dup2(null_out, 1);
    dup2(null_in, 0);
    close(null_out);
    close(null_in);
    host::set_console_encoding(host::ConsoleEncoding::SHIFT_JIS);

    static char scratch[] = "/tmp/d10fuzz.XXXXXX";
    if (mkdtemp(scratch) == nullptr) property_failed("cannot make a scratch directory");
    // Left behind only by a finding, with the files that led to it.
    std::atexit([] { std::filesystem::remove_all(scratch); });
    return scratch;
}

inline void write_whole_file(const char* path, const std::uint8_t* data, std::size_t size) {
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        property_failed("cannot write the scratch file");
}

inline Bytes read_whole_file(const char* path) {
    Bytes bytes;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return bytes;
    for (int byte; (byte = std::getc(file)) != EOF;)
        bytes.push_back(static_cast<std::uint8_t>(byte));
    std::fclose(file);
    return bytes;
}

// A synthesizer that sends what it is given, in turns, as one in a
// handshake dump does: the next turn once the receiver's reply (six bytes)
// is out, or once the receiver has waited on an empty input a while (the
// synthesizer's time-out). When the turns are spent it sends a valid EOD,
// at most `eods` times, so that a receiver that waits for one can end;
// a receiver still waiting after those is a finding.
class ScriptedSynth : public ports::MidiLink {
  public:
    ScriptedSynth(std::vector<Bytes> turns, int eods);
    void port_access(bool idle_poll, bool in_message) override;
    std::uint64_t quiet_accesses(bool idle_poll, bool in_message, std::uint64_t most) override;
    bool can_send() override { return true; }
    void send(std::uint8_t byte) override;
    bool receive(std::uint8_t& byte) override;
    void pause_us(std::uint32_t) override {}

    Bytes offered;  // every byte given to the interface, in order
    Bytes sent;

  private:
    // false when nothing is left to send.
    bool next_turn();

    std::vector<Bytes> turns_;
    std::size_t next_ = 0;
    int eods_left_;
    Bytes midi_in_;
    std::size_t taken_ = 0;
    long starved_ = 0;
};

// The simulated synthesizer as the programs find it: the interface
// prepared (thru off, exclusive messages to the computer), installed as
// the driver's machine for the bench's lifetime.
class FuzzBench {
  public:
    explicit FuzzBench(const synth::SynthSettings& settings_in);
    ~FuzzBench();
    // Time goes on after the program: a last byte still held in the
    // interface reaches the cable.
    void settle();
    FuzzBench(const FuzzBench&) = delete;
    FuzzBench& operator=(const FuzzBench&) = delete;

    simstack::SimulatedStack stack;
    RecordingLink& recorder;
};
