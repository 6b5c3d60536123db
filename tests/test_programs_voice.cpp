// What the three programs say on standard error about a run: one summary
// line at its end (done, or failed with what to check), what memprep took
// of its option words, and an interface that cannot be used reported
// before the user is asked anything. Run on the simulator with its silence
// and wrong-unit settings.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "host/run_summary.h"
#include "host/transfer_progress.h"
#include "support/run_program.h"
#include "support/terminal_child.h"

namespace {

const std::string SET = D10_SOURCE_DIR "/sets/demo.tmb";
const std::string PLAY_MODE_CHECK =
    "(is the synthesizer at unit 17, connected both ways, and in its play mode?)";

// The lines of standard error but the simulator's note, the time of a run
// as T.
std::string told(const ProgramRun& run) {
    std::string lines;
    std::size_t start = 0;
    while (start < run.err.size()) {
        const std::size_t end = run.err.find('\n', start);
        const std::string line = run.err.substr(start, end - start);
        if (line.find(": MIDI interface: simulated D-10") == std::string::npos)
            lines +=
                std::regex_replace(line, std::regex(" in [0-9.]+ s( on the simulated cable)?$"),
                                   " in T s$1") +
                "\n";
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

class Voice : public testing::Test {
  protected:
    void SetUp() override {
        // A backup to restore, from the simulator's own memory.
        const ProgramRun grab =
            run_program(program_path("memgrab"), {"backup"}, {}, "", dir.path());
        ASSERT_EQ(grab.exit_code, 0) << grab.err;
    }
    TempDir dir;
};

TEST_F(Voice, EachRunEndsWithOneSummaryLineThatSaysWhatToCheck) {
    const struct {
        const char* what;
        std::string program;
        std::vector<std::string> args;
        std::string settings;
        int exit_code;
        std::string told;
    } cases[] = {
        {"a backup",
         "memgrab",
         {"other"},
         "",
         0,
         "memgrab: done: 92 messages (23581 bytes) written into \"OTHER.INT\" in T s on the "
         "simulated cable\n"},
        {"a restore",
         "memput",
         {"backup"},
         "",
         0,
         "memput: done: 92 messages (23581 bytes) put into the synthesizer in T s on the simulated "
         "cable\n"},
        {"a restore nobody listens to",
         "memput",
         {"backup"},
         "load_silent",
         1,
         "memput: failed at message 1 of 92: no answer (nothing came back at all: is the "
         "synthesizer on, at unit 17, connected both ways, and on its H-shake Load screen?)\n"},
        {"a restore refused",
         "memput",
         {"backup"},
         "load_rjc_message=3",
         1,
         "memput: failed at message 3 of 92: rejected by the synthesizer (RJC): the load is "
         "over\n"},
        {"a restore whose message never comes through",
         "memput",
         {"backup"},
         "load_err_message=2,load_err_times=9",
         1,
         "memput: failed at message 2 of 92: answered with ERR four times: the message does not "
         "come through whole (check the cables and the interface)\n"},
        {"a set-up",
         "memprep",
         {SET, "g"},
         "",
         0,
         "memprep: done: 8 timbres and 4 tones written and verified in T s on the simulated "
         "cable\n"},
        {"a set-up at another unit",
         "memprep",
         {SET, "g"},
         "unit_device_id=0x11",
         1,
         "memprep: failed at timbre 1 of 8: MIDI error (1): no whole answer to the read-back "
         "(nothing came back at all: is the synthesizer on, at unit 17, connected both ways, and "
         "in its play mode?)\n"},
        // Its active sensing proves the cable from it: the rest is left.
        {"a set-up at another unit that sends active sensing",
         "memprep",
         {SET, "g"},
         "unit_device_id=0x11,active_sensing=on",
         1,
         "memprep: failed at timbre 1 of 8: MIDI error (1): no whole answer to the read-back "
         "(only its active sensing came back, so the cable from it works: is the synthesizer at "
         "unit 17, the cable to it connected, and the synthesizer in its play mode?)\n"},
        {"a set-up at that unit",
         "memprep",
         {SET, "u18", "g"},
         "unit_device_id=0x11",
         0,
         "memprep: done: 8 timbres and 4 tones written and verified in T s on the simulated "
         "cable\n"},
        {"a set-up whose read-back differs",
         "memprep",
         {SET, "g"},
         "answer_change=9",
         1,
         "memprep: failed at timbre 1 of 8: MIDI error (2): read back unlike what was sent, 5 "
         "times\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun run = run_program(program_path(c.program), c.args,
                                           {"MPU_SIM=" + c.settings}, " ", dir.path());
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        EXPECT_EQ(told(run), c.told);
    }
}

// The three programs' summary lines stay English under a Japanese locale
// (their screens are the designed Japanese ones); the hint inside once came
// in Japanese, a line of two languages: "no answer （シンセサイザーは...）".
TEST_F(Voice, UnderAJapaneseLocaleASummaryLineIsInOneLanguage) {
    const struct {
        std::string program;
        std::vector<std::string> args;
        std::string settings;
        std::string line;
    } cases[] = {
        {"memput",
         {"backup"},
         "load_silent",
         "memput: failed at message 1 of 92: no answer (nothing came back at all: is the "
         "synthesizer on, at unit 17, connected both ways, and on its H-shake Load screen?)\n"},
        {"memprep",
         {SET, "g"},
         "unit_device_id=0x11",
         "memprep: failed at timbre 1 of 8: MIDI error (1): no whole answer to the read-back "
         "(nothing came back at all: is the synthesizer on, at unit 17, connected both ways, and "
         "in its play mode?)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const ProgramRun run =
            run_program(program_path(c.program), c.args,
                        {"MPU_SIM=" + c.settings, "LC_ALL=", "LANG=ja_JP.UTF-8"}, " ", dir.path());
        EXPECT_EQ(run.exit_code, 1) << run.err;
        EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
    }
}

// On the simulator a run takes moments; its summary tells the time it stands
// for on the cable, which is at least that of the dump's bytes at MIDI speed
// (3125 bytes a second), and says so.
// The built-in simulator's note says, where a result depends on an earlier
// run (memcomp, memread, memload), that its memory starts fresh each time
// and how to keep it; a state file is named instead when there is one.
TEST_F(Voice, TheSimulatorsNoteSaysItsMemoryIsFreshWhereThatMatters) {
    const std::string fresh =
        ": MIDI interface: simulated D-10, its memory fresh at each run (MPU_PORT=sim:PATH keeps "
        "it in PATH; set MPU_PORT for a real one)\n";
    const struct {
        std::string program;
        std::vector<std::string> args;
        std::string port;
        std::string note;
    } cases[] = {
        {"memcomp", {"BACKUP.INT"}, "", fresh},
        {"memread", {"read"}, "", fresh},
        {"memload", {"BACKUP.INT"}, "sim", fresh},
        {"memput",
         {"backup"},
         "",
         ": MIDI interface: simulated D-10 (set MPU_PORT for a real one)\n"},
        {"memcomp",
         {"BACKUP.INT"},
         "sim:d10.state",
         ": MIDI interface: simulated D-10, state in \"d10.state\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program + " " + c.port);
        const ProgramRun run =
            run_program(program_path(c.program), c.args, {"MPU_PORT=" + c.port}, " ", dir.path());
        EXPECT_EQ(run.err.rfind(c.program + c.note, 0), 0u) << run.err;
    }
}

TEST_F(Voice, OnTheSimulatorARunIsTimedByTheCable) {
    const ProgramRun run = run_program(program_path("memgrab"), {"other"}, {}, "", dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::smatch time;
    ASSERT_TRUE(std::regex_search(run.err, time,
                                  std::regex("memgrab: done: 92 messages \\(23581 bytes\\) written "
                                             "into \"OTHER.INT\" in ([0-9.]+) s on the simulated "
                                             "cable\n")))
        << run.err;
    EXPECT_GE(std::stod(time[1]), 23581 / 3125.0) << run.err;
}

// memgrab leaves the synthesizer at its dump screen and the interface
// reset: a set-up right behind it gets no answer and says what to check.
TEST_F(Voice, ASetUpBehindABackupOnOneStateSaysWhatToCheck) {
    const std::vector<std::string> state = {"MPU_PORT=sim:" + dir.file("d10.state")};
    ASSERT_EQ(run_program(program_path("memgrab"), {"kept"}, state, "", dir.path()).exit_code, 0);
    const ProgramRun run = run_program(program_path("memprep"), {SET, "g"}, state, " ", dir.path());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(told(run),
              "memprep: failed at timbre 1 of 8: MIDI error (1): no whole answer to "
              "the read-back " +
                  PLAY_MODE_CHECK + "\n");
}

TEST_F(Voice, MemprepSaysWhatItTookOfItsWordsAsDesigned) {
    const struct {
        std::vector<std::string> words;
        std::string told;
    } cases[] = {
        {{"u33", "g"}, "memprep: \"u33\" is not a unit from 17 to 32: unit 17\n"},
        {{"U", "g"}, "memprep: \"U\" is not a unit from 17 to 32: unit 17\n"},
        {{"x", "g"}, "memprep: \"x\" is neither uNN nor g: not taken\n"},
        {{"u18", "g", "x"},
         "memprep: 3 words behind the set file: none is taken (unit 17, the summary shown)\n"},
        {{"u33", "u18"}, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {SET};
        args.insert(args.end(), c.words.begin(), c.words.end());
        SCOPED_TRACE(args[1]);
        // N at the summary where it is shown: nothing is sent.
        const ProgramRun run = run_program(program_path("memprep"), args,
                                           {"MPU_SIM=answer_change=99"}, "n", dir.path());
        const std::string lines = told(run);
        EXPECT_EQ(lines.substr(0, c.told.size()), c.told);
        if (c.told.empty()) {
            EXPECT_EQ(lines.find("unit"), std::string::npos) << lines;
        }
    }
}

// The interface is opened before the user is asked anything: a port that
// cannot be opened ends the program before the panel steps or a question.
TEST_F(Voice, AnInterfaceThatCannotBeOpenedIsReportedBeforeAnyQuestion) {
    const struct {
        std::string program;
        std::vector<std::string> args;
    } cases[] = {
        {"memput", {"backup"}},
        {"memgrab", {"backup"}},  // the overwrite question
        {"memprep", {SET}},       // the summary screen
        {"memread", {"backup"}},  // the overwrite question
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const ProgramRun run =
            run_program(program_path(c.program), c.args, {"MPU_PORT=" + dir.file("no-such-port")},
                        "y ", dir.path());
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.program + ": cannot open MIDI interface \"" +
                               dir.file("no-such-port") + "\": No such file or directory\n");
    }
}

// MPU_WAIT_MS is refused alike whatever stands behind the interface.
TEST_F(Voice, ABadWaitIsRefusedWithTheSimulatorAsWithARealPort) {
    const std::vector<std::string> ports = {"", "sim", "sim:" + dir.file("d10.state"),
                                            dir.file("none")};
    for (const std::string& port : ports) {
        SCOPED_TRACE(port);
        const ProgramRun run =
            run_program(program_path("memput"), {"backup"}, {"MPU_PORT=" + port, "MPU_WAIT_MS=abc"},
                        " ", dir.path());
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(told(run),
                  "memput: MPU_WAIT_MS: not a number of milliseconds from 1 to 60000: \"abc\"\n");
    }
}

// Beside the block and record lines, on a terminal only: how far the
// transfer has come and the time left. A file or pipe keeps the designed
// lines.
TEST_F(Voice, ProgressStandsBesideTheLinesOnATerminalOnly) {
    const struct {
        std::string program;
        std::vector<std::string> args;
        std::string keys;
        std::string last_line;  // in a pipe
        std::string beside;     // what a terminal shows behind it
    } cases[] = {
        {"memgrab", {"other"}, "", "  ＥＯＤ  　   6  バイト", "   22662 of 22662 bytes (100%)"},
        {"memput", {"backup"}, " ", "\tSend block no.   92", "   92 of 92 (100%)"},
        {"memprep", {SET, "g"}, "", "\tTry =  1", "   12 of 12 (100%)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const ProgramRun piped =
            run_program(program_path(c.program), c.args, {"LC_ALL=C.UTF-8"}, c.keys, dir.path());
        EXPECT_EQ(piped.exit_code, 0) << piped.err;
        EXPECT_NE(piped.out.find(c.last_line + "\n"), std::string::npos) << piped.out;
        EXPECT_EQ(piped.out.find(" (100%)"), std::string::npos);
        EXPECT_EQ(piped.out.find("s left"), std::string::npos);

        std::remove(dir.file("OTHER.INT").c_str());  // no overwrite question
        TerminalChild terminal(program_path(c.program), c.args, dir.path());
        if (!c.keys.empty()) {
            ASSERT_TRUE(terminal.read_until("\a")) << terminal.screen();
            terminal.type(c.keys);
        }
        EXPECT_EQ(terminal.end(), 0) << terminal.screen();
        EXPECT_NE(terminal.screen().find(c.last_line + c.beside + "\r\n"), std::string::npos)
            << terminal.screen();
        EXPECT_NE(terminal.screen().find(" s left\r\n"), std::string::npos);
    }
}

TEST(TransferProgress, SaysHowFarAndTheTimeLeftAtThePaceSoFar) {
    const struct {
        std::uint64_t done, total, elapsed_us;
        const char* unit;
        std::string text;
    } cases[] = {
        {0, 92, 0, "", "   0 of 92 (0%)"},
        {23, 92, 3000000, "", "   23 of 92 (25%), 9.0 s left"},
        {1000, 22662, 10000000, "bytes", "   1000 of 22662 bytes (4%), 3 min 36 s left"},
        {92, 92, 9000000, "", "   92 of 92 (100%)"},
        {95, 92, 9000000, "", "   92 of 92 (100%)"},
        {5, 0, 0, "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::TransferProgress::text(c.done, c.total, c.elapsed_us, c.unit), c.text);
}

TEST(RunSummary, ATimeIsShownToTwoFiguresAtLeast) {
    const struct {
        std::uint64_t us;
        const char* text;
    } cases[] = {
        {0, "0.00 s"},     {34000, "0.03 s"},    {35000, "0.04 s"},    {949000, "0.95 s"},
        {950000, "1.0 s"}, {10240000, "10.2 s"}, {59940000, "59.9 s"}, {60000000, "1 min 00 s"},
    };
    for (const auto& c : cases) EXPECT_EQ(host::duration_text(c.us), c.text) << c.us;
}

// The suite's command-line words in Japanese where the locale asks for it,
// for the tools as for the three programs; English otherwise.
TEST(VoiceLanguage, ARefusalSpeaksTheLocalesLanguage) {
    const struct {
        std::vector<std::string> env;
        std::string line;
    } cases[] = {
        {{"LC_ALL=", "LANG=ja_JP.UTF-8"},
         "memlist: 知らないオプション \"--frob\"（オプションの一覧は memlist --help）\n"},
        {{"LC_ALL=", "LANG=C.UTF-8", "LANGUAGE=ja"},
         "memlist: 知らないオプション \"--frob\"（オプションの一覧は memlist --help）\n"},
        {{"LC_ALL=", "LANG=en_US.UTF-8"},
         "memlist: unknown option \"--frob\" (memlist --help lists the options)\n"},
        {{}, "memlist: unknown option \"--frob\" (memlist --help lists the options)\n"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = run_program(program_path("memlist"), {"--frob"}, c.env, "");
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, c.line);
    }
    const ProgramRun help =
        run_program(program_path("memcomp"), {"--help"}, {"LC_ALL=", "LANG=ja_JP.UTF-8"}, "");
    EXPECT_NE(help.out.find("終了コード:\n  0        仕事を終えた\n"), std::string::npos)
        << help.out;
}

}  // namespace
