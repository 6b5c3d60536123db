// The programs against the standalone simulated synthesizer, each a
// process of its own, through a pseudo-terminal in real time: a backup, a
// restore, a read-back and a load (the pseudo-terminal's row of
// support/transport_table.h) and a set-up, each compared with what the
// synthesizer then holds; a missing interface; a synthesizer that dies or
// stops in the middle of a transfer; and d10sim's own panel, port and
// signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "d10/message.h"
#include "d10sim/panel.h"
#include "simstack/state_file.h"
#include "support/child_process.h"
#include "support/recording_link.h"
#include "support/run_program.h"
#include "support/sim_state.h"
#include "support/transport_table.h"
#include "synth/dump.h"
#include "synth/memory.h"
#include "synth/settings.h"

using namespace ports;
using namespace synth;
using namespace simstack;
using namespace d10sim;
using namespace support;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The programs' screens in UTF-8, so that the tests can read them.
const std::string UTF8 = "LC_ALL=C.UTF-8";
const std::string MIDI_SEND_ERROR = "ＭＩＤＩ送信エラー";
constexpr double RUN_TIMEOUT_S = 120;

std::unique_ptr<SimulatorProcess> start_simulator(const TempDir& dir,
                                                  std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"--state", dir.file("d10.state"), "--quiet"};
    args.insert(args.end(), options.begin(), options.end());
    auto simulator = std::make_unique<SimulatorProcess>(program_path("d10sim"), args,
                                                        program_environment({}), dir.path());
    EXPECT_NE(simulator->port().rfind("/dev/pts/", 0), std::string::npos)
        << "d10sim printed no port: " << simulator->process().err();
    return simulator;
}

std::unique_ptr<ChildProcess> start_program(const std::string& name,
                                            const std::vector<std::string>& args,
                                            const SimulatorProcess& simulator, const TempDir& dir) {
    return std::make_unique<ChildProcess>(
        program_path(name), args, program_environment({"MPU_PORT=" + simulator.port(), UTF8}),
        dir.path());
}

// The messages of a dump file, each from its F0 to its F7.
std::vector<Bytes> dump_messages(const std::string& file) {
    return framed_messages(Bytes(file.begin(), file.end()));
}

// What the synthesizer sends in a handshake dump of this memory.
std::vector<Bytes> full_dump(const SynthMemory& memory) {
    std::vector<Bytes> messages;
    for (const DumpMessage& message : build_handshake_dump(memory, SynthSettings{}))
        messages.push_back(message.bytes);
    return messages;
}

std::string as_file(const std::vector<Bytes>& messages) {
    std::string file;
    for (const Bytes& message : messages) file.append(message.begin(), message.end());
    return file;
}

// The device's end as the program reports it: a hang-up found while
// waiting, or the system's error for a write that no longer goes anywhere.
void expect_device_failure(const ChildProcess& program, const std::string& name,
                           const std::string& port) {
    const std::string head = name + ": MIDI interface \"" + port + "\" failed: ";
    // memgrab says on a line of its own where the unfinished dump went.
    const std::string first = program.err().substr(0, program.err().find('\n') + 1);
    EXPECT_TRUE(first == head + "device hung up\n" || first == head + "Input/output error\n")
        << program.err();
}

void sleep_s(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The backup, restore, read-back and load table's row for the
// pseudo-terminal d10sim opens (support/transport_table.h).
class PseudoTerminal : public Transport {
  public:
    std::vector<std::string> d10sim_options() const override { return {}; }
    std::vector<std::string> environment(std::vector<std::string> extra) const override {
        return program_environment(extra);
    }
};

INSTANTIATE_TEST_SUITE_P(D10sim, OverTransport,
                         ::testing::Values(TransportRow{
                             "pty", [] { return std::make_unique<PseudoTerminal>(); }}),
                         transport_row_name);

TEST(AgainstD10sim, ASetUpWritesEveryRecordOfTheSetFile) {
    TempDir dir;
    const std::string set_path = std::string(D10_SOURCE_DIR) + "/sets/demo.tmb";
    auto simulator = start_simulator(dir);
    auto memprep = start_program("memprep", {set_path, "g"}, *simulator, dir);
    ASSERT_TRUE(memprep->wait(RUN_TIMEOUT_S));
    EXPECT_EQ(memprep->exit_code(), 0);
    EXPECT_TRUE(std::regex_match(
        memprep->err(),
        std::regex("memprep: done: 8 timbres and 4 tones written and verified in [0-9.]+ s\n")))
        << memprep->err();
    EXPECT_EQ(memprep->out().find("error"), std::string::npos) << memprep->out();
    ASSERT_TRUE(simulator->finish());

    const SynthMemory memory = state_memory(dir.file("d10.state"));
    const std::string set = read_file(set_path);
    const std::size_t timbres = static_cast<std::uint8_t>(set[27]);
    const std::size_t tones = static_cast<std::uint8_t>(set[28]);
    ASSERT_GT(timbres, 0u);
    ASSERT_GT(tones, 0u);
    std::size_t offset = 29 + 2 * timbres;
    for (std::size_t n = 0; n < timbres; ++n)
        for (std::uint32_t i = 0; i < d10::TIMBRE_RECORD_BYTES; ++i, ++offset)
            ASSERT_EQ(memory.read(d10::TIMBRE_MEMORY.start +
                                  static_cast<std::uint32_t>(n) * d10::TIMBRE_RECORD_BYTES + i),
                      static_cast<std::uint8_t>(set[offset]))
                << "timbre " << n + 1 << " byte " << i;
    for (std::size_t n = 0; n < tones; ++n)
        for (std::uint32_t i = 0; i < d10::TONE_RECORD_BYTES; ++i, ++offset)
            ASSERT_EQ(memory.read(d10::TONE_MEMORY.start +
                                  static_cast<std::uint32_t>(n) * d10::TONE_STRIDE + i),
                      static_cast<std::uint8_t>(set[offset]))
                << "tone " << n + 1 << " byte " << i;
}

TEST(AgainstD10sim, EveryProgramNamesAnInterfaceThatDoesNotExist) {
    TempDir dir;
    write_file(dir.file("BACKUP.INT"), as_file(full_dump(SynthMemory{})));
    const std::string set_path = std::string(D10_SOURCE_DIR) + "/sets/demo.tmb";
    const struct {
        const char* program;
        std::vector<std::string> args;
        const char* keys;
    } cases[] = {
        {"memgrab", {"backup"}, ""},
        {"memput", {"backup"}, " "},
        {"memprep", {set_path, "g"}, ""},
    };
    for (const auto& c : cases) {
        const ProgramRun run = run_program(program_path(c.program), c.args,
                                           {"MPU_PORT=/nonexistent/midi1"}, c.keys, dir.path());
        EXPECT_EQ(run.exit_code, 2) << c.program;
        EXPECT_EQ(run.err, std::string(c.program) +
                               ": cannot open MIDI interface \"/nonexistent/midi1\": No such file "
                               "or directory\n");
    }
}

// What was received is kept beside the dump file, which was never made:
// whole messages, the first ones of the synthesizer's dump, not all of them.
void expect_part_of_the_dump(const TempDir& dir) {
    EXPECT_NE(access(dir.file("BACKUP.INT").c_str(), F_OK), 0);
    const std::vector<Bytes> expected = full_dump(state_memory(dir.file("d10.state")));
    const std::vector<Bytes> saved = dump_messages(read_file(dir.file("BACKUP.INT.partial")));
    ASSERT_GT(saved.size(), 0u);
    ASSERT_LT(saved.size(), expected.size());
    for (std::size_t i = 0; i < saved.size(); ++i) EXPECT_EQ(saved[i], expected[i]) << i;
}

TEST(SynthesizerGone, KilledDuringARestoreTheProgramEndsWithTheDeviceFailure) {
    TempDir dir;
    write_file(dir.file("BACKUP.INT"), as_file(full_dump(SynthMemory{})));
    auto simulator = start_simulator(dir);
    auto memput = start_program("memput", {"backup"}, *simulator, dir);
    memput->send_input(" ");
    sleep_s(2);
    simulator->process().signal(SIGKILL);
    ASSERT_TRUE(memput->wait(30));
    EXPECT_EQ(memput->exit_code(), 2);
    expect_device_failure(*memput, "memput", simulator->port());
    EXPECT_NE(memput->out().find("Send block no."), std::string::npos);
    EXPECT_EQ(memput->out().find("Send block no.   92"), std::string::npos);
}

TEST(SynthesizerGone, KilledDuringABackupTheDumpFileKeepsTheBlocksTaken) {
    TempDir dir;
    auto simulator = start_simulator(dir, {"--dump-after", "0.5"});
    auto memgrab = start_program("memgrab", {"backup"}, *simulator, dir);
    sleep_s(3);
    simulator->process().signal(SIGKILL);
    ASSERT_TRUE(memgrab->wait(30));
    EXPECT_EQ(memgrab->exit_code(), 2);
    expect_device_failure(*memgrab, "memgrab", simulator->port());
    EXPECT_NE(memgrab->err().find("the dump did not finish"), std::string::npos);
    expect_part_of_the_dump(dir);
}

TEST(SynthesizerGone, SilentDuringARestoreTheReplyWaitRunsOutWithItsReport) {
    TempDir dir;
    write_file(dir.file("BACKUP.INT"), as_file(full_dump(SynthMemory{})));
    // Replies a long while after each message, so that the stop below,
    // right after memput shows the tenth block, falls while that message
    // crosses the cable: stopped inside a reply, the synthesizer would
    // leave memput a broken reply instead of none.
    auto simulator = start_simulator(dir, {"--settings", "reply_delay_ms=300"});
    auto memput = start_program("memput", {"backup"}, *simulator, dir);
    memput->send_input(" ");
    std::string line;
    for (int i = 0; i < 100 && line != "\tSend block no.   10"; ++i) line = memput->read_line(10);
    ASSERT_EQ(line, "\tSend block no.   10") << memput->out();
    // A stopped synthesizer keeps the port open and answers nothing.
    simulator->process().signal(SIGSTOP);
    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_TRUE(memput->wait(60));
    const double waited_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
    simulator->process().signal(SIGCONT);
    EXPECT_EQ(memput->exit_code(), 1);
    EXPECT_NE(memput->out().find("ffff,ffff,ffff,ffff,ffff,ffff,"), std::string::npos);
    EXPECT_NE(memput->out().find(MIDI_SEND_ERROR), std::string::npos);
    // memput's reply wait: 20000 reads of 510 us.
    EXPECT_GT(waited_s, 8.0);
    EXPECT_LT(waited_s, 20.0);
}

TEST(SynthesizerGone, SilentDuringABackupCtrlCEndsTheWaitAndKeepsTheBlocksTaken) {
    TempDir dir;
    auto simulator = start_simulator(dir, {"--dump-after", "0.5"});
    auto memgrab = start_program("memgrab", {"backup"}, *simulator, dir);
    sleep_s(3);
    simulator->process().signal(SIGSTOP);
    // memgrab waits for the dump without end, by design: only Ctrl-C ends
    // it (exit code 130 shows that it was still waiting).
    sleep_s(1.5);
    memgrab->signal(SIGINT);
    ASSERT_TRUE(memgrab->wait(10));
    simulator->process().signal(SIGCONT);
    EXPECT_EQ(memgrab->exit_code(), 130);
    EXPECT_EQ(
        memgrab->err().rfind("interrupted\nmemgrab: failed: the dump did not finish: the ", 0), 0)
        << memgrab->err();
    expect_part_of_the_dump(dir);
}

// The test plays the program: it opens d10sim's port itself.
class PortEnd {
  public:
    explicit PortEnd(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY)) {}
    ~PortEnd() {
        if (fd_ >= 0) close(fd_);
    }
    PortEnd(const PortEnd&) = delete;
    PortEnd& operator=(const PortEnd&) = delete;
    bool is_open() const { return fd_ >= 0; }
    void write_bytes(const Bytes& bytes) const {
        ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    Bytes read_for(double seconds) const {
        Bytes bytes;
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return bytes;
            pollfd entry{fd_, POLLIN, 0};
            if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
            std::uint8_t buffer[256];
            const ssize_t count = read(fd_, buffer, sizeof buffer);
            if (count <= 0) return bytes;
            bytes.insert(bytes.end(), buffer, buffer + count);
        }
    }

  private:
    int fd_;
};

TEST(D10sim, SendsActiveSensingUnlessToldNot) {
    for (bool sensing : {true, false}) {
        TempDir dir;
        auto simulator =
            start_simulator(dir, sensing ? std::vector<std::string>{}
                                         : std::vector<std::string>{"--no-active-sensing"});
        PortEnd port(simulator->port());
        ASSERT_TRUE(port.is_open());
        const Bytes heard = port.read_for(1.0);
        if (sensing) {
            // About every 300 ms, and nothing else.
            EXPECT_GE(heard.size(), 2u);
            EXPECT_LE(heard.size(), 5u);
            EXPECT_EQ(heard, Bytes(heard.size(), d10::ACTIVE_SENSING));
        } else {
            EXPECT_TRUE(heard.empty());
        }
    }
}

TEST(D10sim, AWriteIsKeptInTheStateFileWhenItEndsOnSigterm) {
    TempDir dir;
    auto simulator = start_simulator(dir, {"--no-active-sensing"});
    const SynthMemory before = state_memory(dir.file("d10.state"));
    const std::uint8_t value =
        static_cast<std::uint8_t>(before.read(d10::PATCH_MEMORY.start) ^ 0x01);
    {
        PortEnd port(simulator->port());
        ASSERT_TRUE(port.is_open());
        port.write_bytes(d10::data_message(0x10, d10::DT1, d10::PATCH_MEMORY.start, &value, 1));
        // An RQ1 for the same byte: the answer shows that the write took.
        port.write_bytes(d10::size_message(0x10, d10::RQ1, d10::PATCH_MEMORY.start, 1));
        const Bytes answer = port.read_for(0.3);
        ASSERT_EQ(answer.size(), 11u);
        EXPECT_EQ(answer[8], value);
    }
    simulator->process().signal(SIGTERM);
    ASSERT_TRUE(simulator->process().wait(10));
    EXPECT_EQ(simulator->process().exit_code(), 0);
    EXPECT_EQ(state_memory(dir.file("d10.state")).read(d10::PATCH_MEMORY.start), value);
}

TEST(D10sim, SaysOnItsLogWhyItPassedAMessageBy) {
    TempDir dir;
    // Without --quiet: the log is what it prints.
    auto simulator = std::make_unique<SimulatorProcess>(
        program_path("d10sim"), std::vector<std::string>{"--no-active-sensing"},
        program_environment({}), dir.path());
    PortEnd port(simulator->port());
    ASSERT_TRUE(port.is_open());
    // A request for unit 18 where unit 17 plays.
    port.write_bytes(d10::rq1(0x11, d10::PATCH_MEMORY.start, 1));
    EXPECT_TRUE(port.read_for(0.3).empty());
    std::string line;
    do {
        line = simulator->process().read_line(10);
    } while (!line.empty() && line.find("ignored") == std::string::npos);
    EXPECT_EQ(line, "d10sim: RQ1 ignored: wrong device ID 11H, the unit is 10H");
}

TEST(D10sim, KeysOnItsInputShowTheMemoryAndQuit) {
    TempDir dir;
    auto simulator = start_simulator(dir);
    simulator->process().send_input("s");
    std::string line;
    do {
        line = simulator->process().read_line(10);
    } while (!line.empty() && line.rfind("i01 ", 0) != 0);
    const SynthMemory memory;
    EXPECT_EQ(line.rfind("i01 " + memory_name(memory, d10::TONE_MEMORY.start, 10), 0), 0u) << line;
    simulator->process().send_input("q");
    ASSERT_TRUE(simulator->process().wait(10));
    EXPECT_EQ(simulator->process().exit_code(), 0);
}

TEST(D10sim, HoldsItsStateFileSoThatAProgramWaitsAndASecondD10simIsRefused) {
    TempDir dir;
    auto simulator = start_simulator(dir);
    const std::string state = dir.file("d10.state");
    const ProgramRun second =
        run_program(program_path("d10sim"), {"--state", state, "--quiet"}, {}, "", dir.path(), 10);
    EXPECT_EQ(second.exit_code, 2);
    EXPECT_EQ(second.err, "d10sim: state file \"" + state + "\": in use by another program\n");
    EXPECT_EQ(second.out, "");

    // A program on the same file waits until d10sim has ended, then runs.
    write_file(dir.file("BACKUP.INT"), as_file(full_dump(SynthMemory{})));
    ChildProcess memput(program_path("memput"), {"backup"},
                        program_environment({"MPU_PORT=sim:" + state, UTF8}), dir.path());
    memput.close_input();  // the key that the instructions ask for
    const std::string note =
        "memput: simulator state \"" + state + "\" is in use by another program; waiting for it\n";
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (memput.err().find(note) == std::string::npos &&
           std::chrono::steady_clock::now() < give_up)
        memput.read_line(0.1);
    // It goes on waiting, the interface not yet opened.
    memput.read_line(0.5);
    EXPECT_FALSE(memput.exited());
    EXPECT_EQ(memput.err(),
              "memput: MIDI interface: simulated D-10, state in \"" + state + "\"\n" + note);
    ASSERT_TRUE(simulator->finish());
    ASSERT_TRUE(memput.wait(20));
    EXPECT_EQ(memput.exit_code(), 0);
    EXPECT_NE(memput.out().find("Send block no.   92\n"), std::string::npos);
}

TEST(D10sim, APortThatReadsAsItsEndIsGoneAndOneAlwaysReadableStillEndsOnASignal) {
    // /dev/null reads nothing: the port has gone, and d10sim ends.
    {
        ChildProcess simulator(program_path("d10sim"), {"--port", "/dev/null", "--quiet"},
                               program_environment({}));
        ASSERT_TRUE(simulator.wait(20));
        EXPECT_EQ(simulator.exit_code(), 0);
        EXPECT_EQ(simulator.err(), "d10sim: \"/dev/null\" failed: device hung up\n");
    }
    // /dev/zero never runs dry, so the loop never sleeps: each quit signal
    // ends it all the same, with its input still open. What it writes waits
    // in the system rather than in d10sim's memory: unbounded, a second of
    // it took gigabytes.
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        ChildProcess simulator(program_path("d10sim"), {"--port", "/dev/zero"},
                               program_environment({}));
        ASSERT_EQ(simulator.read_line(20), "d10sim: playing on \"/dev/zero\"");
        if (signal_number == SIGTERM) {
            EXPECT_EQ(simulator.read_line(1.0), "");
        }
        simulator.signal(signal_number);
        ASSERT_TRUE(simulator.wait(20));
        EXPECT_EQ(simulator.exit_code(), 0);
        EXPECT_LT(simulator.peak_memory_kb(), 64 * 1024);
    }
}

TEST(D10sim, ABadOptionIsExitCode1AndABadSettingOrPortExitCode2) {
    const struct {
        std::vector<std::string> args;
        std::string first_line;
        int exit_code;
    } cases[] = {
        {{"--colour"}, "d10sim: unknown option \"--colour\" (d10sim --help lists the options)", 1},
        {{"--dump-after", "soon"},
         "d10sim: --dump-after takes seconds, not \"soon\" (d10sim --help lists the options)",
         1},
        {{"--state"},
         "d10sim: option \"--state\" needs a value PATH (d10sim --help lists the options)",
         1},
        {{"--settings", "colour=red"}, "d10sim: --settings: unknown setting \"colour\"", 2},
        {{"--port", "/nonexistent/tty"},
         "d10sim: cannot open \"/nonexistent/tty\": No such file or directory",
         2},
        {{"--seq", ""}, "d10sim: --seq needs a client name (d10sim --help lists the options)", 1},
    };
    for (const auto& c : cases) {
        const ProgramRun run = run_program(program_path("d10sim"), c.args, {}, "");
        EXPECT_EQ(run.exit_code, c.exit_code) << c.first_line;
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.first_line);
        EXPECT_EQ(run.out, "");
    }
    // A build machine has no sound drivers: no sequencer to play on.
    if (access("/dev/snd/seq", F_OK) != 0) {
        const ProgramRun run = run_program(program_path("d10sim"), {"--seq", "d10sim"}, {}, "");
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(
            run.err,
            "d10sim: cannot open ALSA sequencer client \"d10sim\": no ALSA sequencer on this "
            "machine (its kernel module snd-seq is not loaded, or there is no /dev/snd/seq)\n");
    }
}

}  // namespace
