// A backup, a restore, a read-back and a load against d10sim, one table
// over the transports the programs reach it by: each transport is a row,
// instantiated by the test group that owns it (the pseudo-terminal in
// test_d10sim, JACK in test_jack, which runs one test at a time and again on
// PipeWire). A group includes this header in one file only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "d10/memory_map.h"
#include "support/child_process.h"
#include "support/run_program.h"
#include "support/sim_state.h"
#include "synth/dump.h"
#include "synth/memory.h"
#include "synth/settings.h"

namespace support {

// What one transport needs: what it takes to run here, d10sim's options
// for it and the environment of d10sim and of the programs.
class Transport {
  public:
    virtual ~Transport() = default;
    // Why the transport cannot run on this machine; empty when it can.
    virtual std::string missing() const { return ""; }
    // Why it did not start; empty when it is ready.
    virtual std::string failed() const { return ""; }
    virtual std::vector<std::string> d10sim_options() const = 0;
    virtual std::vector<std::string> environment(std::vector<std::string> extra) const = 0;
};

struct TransportRow {
    const char* name;
    std::function<std::unique_ptr<Transport>()> start;
};

inline void PrintTo(const TransportRow& row, std::ostream* os) {
    *os << row.name;
}

inline std::string transport_row_name(const ::testing::TestParamInfo<TransportRow>& info) {
    return info.param.name;
}

class OverTransport : public ::testing::TestWithParam<TransportRow> {
  protected:
    static constexpr double RUN_TIMEOUT_S = 120;

    void SetUp() override {
        transport_ = GetParam().start();
        if (!transport_->missing().empty()) GTEST_SKIP() << transport_->missing();
        ASSERT_EQ(transport_->failed(), "");
    }

    std::unique_ptr<SimulatorProcess> start_d10sim(std::vector<std::string> options = {}) {
        std::vector<std::string> args = transport_->d10sim_options();
        args.insert(args.end(), {"--state", dir_.file("d10.state"), "--quiet"});
        args.insert(args.end(), options.begin(), options.end());
        auto simulator = std::make_unique<SimulatorProcess>(
            program_path("d10sim"), args, transport_->environment({}), dir_.path());
        EXPECT_NE(simulator->port(), "")
            << "d10sim printed no port: " << simulator->process().err();
        return simulator;
    }

    // Runs `program` to its end on d10sim's port, its screens in UTF-8 so
    // that the tests can read them, with `keys` on its input.
    std::unique_ptr<ChildProcess> run(const std::string& program,
                                      const std::vector<std::string>& args,
                                      const SimulatorProcess& simulator,
                                      const std::string& keys = "") {
        auto child = std::make_unique<ChildProcess>(
            program_path(program), args,
            transport_->environment({"MPU_PORT=" + simulator.port(), "LC_ALL=C.UTF-8"}),
            dir_.path());
        if (!keys.empty()) child->send_input(keys);
        EXPECT_TRUE(child->wait(RUN_TIMEOUT_S)) << program << " did not end";
        EXPECT_EQ(child->exit_code(), 0) << program << ": " << child->err() << child->out();
        return child;
    }

    static std::string dump_file_of(const synth::SynthMemory& memory) {
        std::string file;
        for (const synth::DumpMessage& message :
             synth::build_handshake_dump(memory, synth::SynthSettings{}))
            file.append(message.bytes.begin(), message.bytes.end());
        return file;
    }

    // A memory unlike the synthesizer's: every `step`th byte of the dumped
    // areas changed.
    static synth::SynthMemory changed_memory(std::uint32_t step) {
        synth::SynthMemory memory;
        for (const d10::DumpRun& run : d10::handshake_dump_runs)
            for (std::uint32_t i = 0; i < run.size; i += step)
                memory.write(run.start + i,
                             static_cast<std::uint8_t>((memory.read(run.start + i) + 1) & 0x7F));
        return memory;
    }

    synth::SynthMemory held() const { return state_memory(dir_.file("d10.state")); }

    std::unique_ptr<Transport> transport_;
    TempDir dir_;
};

TEST_P(OverTransport, ABackupHoldsExactlyWhatTheSynthesizerHolds) {
    auto simulator = start_d10sim({"--dump-after", "1"});
    auto memgrab = run("memgrab", {"backup"}, *simulator);
    // Its one line on standard error: the summary.
    EXPECT_TRUE(std::regex_match(
        memgrab->err(),
        std::regex("memgrab: done: 92 messages \\(23581 bytes\\) written into \"BACKUP.INT\" in "
                   "[0-9.]+ s\n")))
        << memgrab->err();
    EXPECT_NE(memgrab->out().find("  92  ブロックを入力しました"), std::string::npos);
    ASSERT_TRUE(simulator->finish());
    EXPECT_EQ(simulator->process().exit_code(), 0);
    EXPECT_EQ(read_file(dir_.file("BACKUP.INT")), dump_file_of(held()));
}

TEST_P(OverTransport, ARestoreLeavesTheSynthesizerHoldingTheDump) {
    const synth::SynthMemory restored = changed_memory(7);
    write_file(dir_.file("BACKUP.INT"), dump_file_of(restored));
    auto simulator = start_d10sim();
    ASSERT_NE(held(), restored);
    auto memput = run("memput", {"backup"}, *simulator, " ");
    EXPECT_TRUE(std::regex_match(
        memput->err(),
        std::regex("memput: done: 92 messages \\(23581 bytes\\) put into the synthesizer in "
                   "[0-9.]+ s\n")))
        << memput->err();
    EXPECT_NE(memput->out().find("Send block no.   92"), std::string::npos);
    EXPECT_EQ(memput->out().find("ＭＩＤＩ送信エラー"), std::string::npos) << memput->out();
    ASSERT_TRUE(simulator->finish());
    EXPECT_EQ(held().first_difference(restored), -1);
}

// memread asks for each area: its file is the one memgrab takes of a
// handshake dump.
TEST_P(OverTransport, AReadBackByRequestIsTheBackupOfWhatTheSynthesizerHolds) {
    auto simulator = start_d10sim();
    run("memread", {"backup"}, *simulator);
    ASSERT_TRUE(simulator->finish());
    EXPECT_EQ(read_file(dir_.file("BACKUP.INT")), dump_file_of(held()));
}

// memload writes each record and reads it back: the whole file goes in,
// and memcomp then finds the synthesizer holding it.
TEST_P(OverTransport, ALoadWritesAndVerifiesTheWholeDump) {
    write_file(dir_.file("other.int"), dump_file_of(changed_memory(5)));
    auto simulator = start_d10sim();
    auto memload = run("memload", {"other.int"}, *simulator);
    EXPECT_EQ(memload->out().rfind("Wrote and verified 128 timbres, 128 patches, 64 tones, 85 "
                                   "rhythm keys and the system area in ",
                                   0),
              0u)
        << memload->out();
    auto memcomp = run("memcomp", {"other.int"}, *simulator);
    EXPECT_NE(memcomp->out().find("\nEqual: the synthesizer holds the file's 22022 bytes."),
              std::string::npos)
        << memcomp->out();
    ASSERT_TRUE(simulator->finish());
}

}  // namespace support
