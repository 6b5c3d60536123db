// memcomp and memread against the standalone simulated synthesizer through
// a pseudo-terminal in real time: a differing record found at MIDI speed,
// and a backup by request interrupted by Ctrl-C, which leaves the older
// backup as it was and nothing beside it.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "d10/message.h"
#include "simstack/state_file.h"
#include "support/child_process.h"
#include "support/run_program.h"
#include "synth/memory.h"

using namespace ports;
using namespace synth;
using namespace simstack;
using namespace d10sim;
using namespace support;

namespace {

constexpr double RUN_TIMEOUT_S = 60;

std::unique_ptr<SimulatorProcess> start_simulator(const TempDir& dir) {
    auto simulator = std::make_unique<SimulatorProcess>(
        program_path("d10sim"),
        std::vector<std::string>{"--state", dir.file("d10.state"), "--quiet"},
        program_environment({}), dir.path());
    EXPECT_EQ(simulator->port().rfind("/dev/pts/", 0), 0u)
        << "d10sim printed no port: " << simulator->process().err();
    return simulator;
}

std::unique_ptr<ChildProcess> start_program(const std::string& name,
                                            const std::vector<std::string>& args,
                                            const SimulatorProcess& simulator, const TempDir& dir) {
    return std::make_unique<ChildProcess>(program_path(name), args,
                                          program_environment({"MPU_PORT=" + simulator.port()}),
                                          dir.path());
}

TEST(ReadBackAgainstD10sim, MemcompFindsTheOneRecordThatDiffers) {
    TempDir dir;
    // The synthesizer holds the factory memory with patch A-12 renamed.
    SynthMemory memory;
    const std::uint32_t a12 = d10::PATCH_MEMORY.start + d10::PATCH_RECORD_BYTES;
    for (std::uint32_t i = 0; i < 3; ++i) memory.write(a12 + 21 + i, 'X');
    std::string error;
    ASSERT_TRUE(save_sim_state(dir.file("d10.state"), memory, InterfaceState{false, true}, error))
        << error;
    // The file: the factory's patch memory, in DT1 messages of 256 bytes.
    const SynthMemory factory;
    std::string syx;
    for (std::uint32_t at = d10::PATCH_MEMORY.start; at < d10::PATCH_MEMORY.end(); at += 256) {
        std::vector<std::uint8_t> data;
        for (std::uint32_t i = at; i < std::min(at + 256, d10::PATCH_MEMORY.end()); ++i)
            data.push_back(factory.read(i));
        const d10::Bytes message = d10::data_message(0x10, d10::DT1, at, data.data(), data.size());
        syx.append(message.begin(), message.end());
    }
    write_file(dir.file("patches.syx"), syx);

    auto simulator = start_simulator(dir);
    auto memcomp = start_program("memcomp", {"patches.syx"}, *simulator, dir);
    ASSERT_TRUE(memcomp->wait(RUN_TIMEOUT_S));
    EXPECT_EQ(memcomp->exit_code(), 1) << memcomp->err();
    EXPECT_EQ(memcomp->err(), "");
    EXPECT_NE(memcomp->out().find("patch memory             07 00 00   4864 bytes compared, 19 "
                                  "requests\npatch memory A-12: file \""),
              std::string::npos)
        << memcomp->out();
    EXPECT_NE(memcomp->out().find("\", 3 bytes differ\nDifferent: 1 record (3 bytes) of the 4864 "
                                  "bytes compared.\n"),
              std::string::npos)
        << memcomp->out();
    ASSERT_TRUE(simulator->finish());
}

TEST(ReadBackAgainstD10sim, CtrlCDuringMemreadKeepsTheOlderBackupAndLeavesNothingBeside) {
    TempDir dir;
    write_file(dir.file("BACKUP.INT"), "older");
    auto simulator = start_simulator(dir);
    auto memread = start_program("memread", {"backup"}, *simulator, dir);
    memread->send_input("y");
    // The first area is read within a moment; the rest takes seconds.
    std::string line;
    for (int i = 0; i < 5 && line.find("system area") == std::string::npos; ++i)
        line = memread->read_line(10);
    ASSERT_NE(line.find("system area"), std::string::npos) << memread->out() << memread->err();
    memread->signal(SIGINT);
    ASSERT_TRUE(memread->wait(RUN_TIMEOUT_S));
    EXPECT_EQ(memread->exit_code(), 130);
    EXPECT_NE(memread->err().find("interrupted"), std::string::npos) << memread->err();
    EXPECT_NE(memread->err().find("memread: \"BACKUP.INT\" is as it was\n"), std::string::npos)
        << memread->err();
    ASSERT_TRUE(simulator->finish());

    EXPECT_EQ(read_file(dir.file("BACKUP.INT")), "older");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"BACKUP.INT", "d10.state"}));
}

// A D-10 has no D-20 areas and answers nothing there: memread asks once
// more after its backup to tell the two apart, and gives up after two
// requests, not after the ten a backup's request may take (each one a
// whole answer wait at the end of every D-10 owner's backup).
TEST(ReadBackAgainstD10sim, AD10IsToldFromAD20InTwoUnansweredRequests) {
    TempDir dir;
    SimulatorProcess simulator(program_path("d10sim"),
                               std::vector<std::string>{"--state", dir.file("d10.state"), "--quiet",
                                                        "--stats", "--no-active-sensing"},
                               program_environment({}), dir.path());
    ASSERT_EQ(simulator.port().rfind("/dev/pts/", 0), 0u) << simulator.process().err();
    auto memread = start_program("memread", {"--json", "BACKUP"}, simulator, dir);
    ASSERT_TRUE(memread->wait(RUN_TIMEOUT_S));
    ASSERT_EQ(memread->exit_code(), 0) << memread->err();
    const nlohmann::json result = nlohmann::json::parse(memread->out());
    ASSERT_TRUE(simulator.finish());
    CableFigures cable;
    ASSERT_TRUE(simulator.figures(cable)) << simulator.process().err();
    // Every message to the synthesizer is a 13-byte RQ1: the backup's
    // requests, each answered at once, and the two unanswered ones.
    constexpr std::uint64_t RQ1_BYTES = 13;
    EXPECT_EQ(cable.to_synth_bytes, (result["requests"].get<std::uint64_t>() + 2) * RQ1_BYTES);
}

}  // namespace
