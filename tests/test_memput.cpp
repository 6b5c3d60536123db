#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/dump_file.h"
#include "memput/memput.h"
#include "simstack/state_file.h"
#include "support/answering_port.h"
#include "support/run_program.h"
#include "support/sim_bench.h"
#include "synth/memory.h"

using namespace midi;
using namespace host;
using namespace ports;
using namespace synth;
using namespace simstack;
using namespace memput;

namespace {

// Each test works in a directory of its own: the name rule upper-cases the
// whole name, so names are given relative to it.
class Memput : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(getcwd(old_cwd_, sizeof old_cwd_), old_cwd_);
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(old_cwd_), 0); }

    // Checks a dump file of these bytes and, when the check takes it, runs
    // load_dump on it; returns the screen. `checked` and `loaded` keep the
    // results (loaded -1 when nothing was sent).
    std::string load(SimBench& bench, const Bytes& file) {
        write_file(dir_.file("DUMP.INT"), as_string(file));
        char program[] = "memput", name[] = "dump";
        char* argv[] = {program, name, nullptr};
        EXPECT_EQ(make_dump_file_name(2, argv), 0);
        testing::internal::CaptureStdout();
        checked = check_dump();
        loaded = checked == DUMP_WHOLE ? load_dump() : -1;
        const std::string screen = testing::internal::GetCapturedStdout();
        // Time goes on after the program: a last byte still in the
        // interface reaches the cable.
        bench.link.pause_us(1000);
        bench.mpu.port_in(MPU_STATUS_PORT);
        return screen;
    }

    static std::string block_lines(int from, int to) {
        std::string lines;
        char line[40];
        for (int n = from; n <= to; ++n) {
            std::snprintf(line, sizeof line, "\tSend block no. %4d\n", n);
            lines += line;
        }
        return lines;
    }

    TempDir dir_;
    char old_cwd_[4096];
    int checked = -1;
    int loaded = -1;
};

const Bytes TIMBRES = {0x00, 0x05, 0x18, 0x32, 0x02, 0x02, 0x00, 0x00,
                       0x01, 0x07, 0x18, 0x32, 0x0C, 0x00, 0x01, 0x00};
const Bytes SYSTEM = {0x40, 0x00, 0x05, 0x07, 0x03, 0x03, 0x03};

std::vector<Bytes> small_dump() {
    return {wsd_message(), dat_message(0x05, 0x00, 0x00, TIMBRES),
            dat_message(0x10, 0x00, 0x00, SYSTEM), dat_message(0x08, 0x02, 0x00, Bytes(246, 0x21)),
            eod_message()};
}

void expect_memory_holds(const SynthMemory& memory, std::uint32_t at, const Bytes& data) {
    for (std::size_t i = 0; i < data.size(); ++i)
        ASSERT_EQ(memory.read(at + static_cast<std::uint32_t>(i)), data[i]) << "at " << at + i;
}

const std::string SEND_ERROR = sjis("\a\n\nＭＩＤＩ送信エラー\n\n");

TEST_F(Memput, ACompleteDumpGoesOutMessageByMessageIntoTheSynthesizer) {
    SimBench bench;
    const std::vector<Bytes> dump = small_dump();
    const std::string screen = load(bench, joined(dump));
    EXPECT_EQ(screen, block_lines(1, 5));
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(bench.recorder.messages(), dump);
    EXPECT_EQ(bench.counter.send_commands, 5);
    expect_memory_holds(bench.synth.memory(), d10::linear_address(5, 0, 0), TIMBRES);
    expect_memory_holds(bench.synth.memory(), d10::linear_address(0x10, 0, 0), SYSTEM);
    expect_memory_holds(bench.synth.memory(), d10::linear_address(8, 2, 0), Bytes(246, 0x21));
}

TEST_F(Memput, BytesOutsideMessagesAndBehindTheEodAreNeverSent) {
    SimBench bench;
    const std::vector<Bytes> dump = small_dump();
    Bytes file = {0x00, 0xF7, 0x7F, 0x45};
    for (const Bytes& message : dump) {
        file.insert(file.end(), message.begin(), message.end());
        file.insert(file.end(), {0xF7, 0x12, 0x80});
    }
    // A whole message behind the EOD: it must not reach the synthesizer.
    const Bytes behind = dat_message(0x05, 0x00, 0x00, Bytes(16, 0x55));
    file.insert(file.end(), behind.begin(), behind.end());
    const std::string screen = load(bench, file);
    EXPECT_EQ(screen, block_lines(1, 5));
    EXPECT_EQ(bench.recorder.messages(), dump);
    expect_memory_holds(bench.synth.memory(), d10::linear_address(5, 0, 0), TIMBRES);
}

TEST_F(Memput, AMessageAnsweredWithErrOnceIsSentTwiceUnderOneBlockLine) {
    SimBench bench("load_err_message=2,load_err_times=1");
    const std::vector<Bytes> dump = small_dump();
    const std::string screen = load(bench, joined(dump));
    EXPECT_EQ(screen, block_lines(1, 5));
    const std::vector<Bytes> sent = bench.recorder.messages();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[1], dump[1]);
    EXPECT_EQ(sent[2], dump[1]);
    // Each sending has its own 0xDF command.
    EXPECT_EQ(bench.counter.send_commands, 6);
}

TEST_F(Memput, FourErrRepliesMeanFiveSendingsAndTheSendErrorAlone) {
    SimBench bench("load_err_message=2,load_err_times=4");
    const std::vector<Bytes> dump = small_dump();
    const std::string screen = load(bench, joined(dump));
    EXPECT_EQ(screen, block_lines(1, 2) + SEND_ERROR);
    EXPECT_EQ(loaded, 1);
    const std::vector<Bytes> sent = bench.recorder.messages();
    ASSERT_EQ(sent.size(), 6u);
    for (std::size_t i = 1; i < 6; ++i) EXPECT_EQ(sent[i], dump[1]);
}

TEST_F(Memput, RepliesOtherThanAckOrErrEndTheTransferWithTheErrorReport) {
    const struct {
        const char* settings;
        const char* report;
    } cases[] = {
        {"load_rjc_message=3", "  f0,  41,  10,  16,  4f,  f7,"},
        // A lost command byte: the F7 stands at entry 4 and entry 5 times out.
        {"lose_reply_message=3,lose_reply_byte=4", "  f0,  41,  10,  16,  f7,ffff,"},
        // A command byte that comes too late for its read.
        {"delay_reply_message=3,delay_reply_byte=4,delay_reply_ms=50",
         "  f0,  41,  10,  16,ffff,ffff,"},
        // No reply at all within the reply wait.
        {"load_silent", "ffff,ffff,ffff,ffff,ffff,ffff,"},
    };
    for (const auto& c : cases) {
        SimBench bench(c.settings);
        const std::vector<Bytes> dump = small_dump();
        const std::string screen = load(bench, joined(dump));
        const int last_block = std::string(c.settings) == "load_silent" ? 1 : 3;
        EXPECT_EQ(screen, block_lines(1, last_block) + c.report + sjis("\n\a  6  受信エラー\n") +
                              SEND_ERROR)
            << c.settings;
        EXPECT_EQ(bench.recorder.messages().size(), static_cast<std::size_t>(last_block))
            << c.settings;
    }
}

TEST_F(Memput, ALostFinalReplyByteDoesNotMatter) {
    SimBench bench("lose_reply_message=2,lose_reply_byte=5");
    const std::string screen = load(bench, joined(small_dump()));
    EXPECT_EQ(screen, block_lines(1, 5));
}

TEST_F(Memput, AnAckFromAnotherDeviceIsTakenLikeAnyAck) {
    SimBench bench("load_reply_device_id=0x11");
    EXPECT_EQ(load(bench, joined(small_dump())), block_lines(1, 5));
}

TEST_F(Memput, AMessageOfExactly300BytesGoesOutWhole) {
    SimBench bench;
    // F0 41 10 16 42, three address bytes, 290 data bytes, checksum, F7.
    const Bytes big = dat_message(0x08, 0x00, 0x00, Bytes(290, 0x01));
    ASSERT_EQ(big.size(), 300u);
    const std::vector<Bytes> dump = {wsd_message(), big, eod_message()};
    load(bench, joined(dump));
    ASSERT_GE(bench.recorder.messages().size(), 2u);
    EXPECT_EQ(bench.recorder.messages()[1], big);
}

TEST_F(Memput, ASecondF0InsideAMessageIsSentAsPartOfIt) {
    SimBench bench;
    Bytes odd = dat_message(0x05, 0x00, 0x00, TIMBRES);
    odd.insert(odd.begin() + 6, 0xF0);
    // Its checksum counts the F0 in, so that the check takes the message.
    odd[odd.size() - 2] = static_cast<std::uint8_t>((odd[odd.size() - 2] + 0x10) & 0x7F);
    load(bench, joined({wsd_message(), odd, eod_message()}));
    const Bytes sent = bench.recorder.sent;
    // The whole odd message, its inner F0 included, went out as sent.
    EXPECT_NE(std::search(sent.begin(), sent.end(), odd.begin(), odd.end()), sent.end());
}

TEST_F(Memput, ABrokenFileIsRefusedWholeBeforeAnythingIsSent) {
    const std::string ends_early = sjis("\a\n\nファイルがＥＯＤの前で終わっています。\n\n");
    const std::string cannot_read = sjis("\a\n\nファイルを読み出せません。\n\n");
    const std::string too_long = sjis("\a\n\nブロックが３００バイトを超えています。\n\n");
    const std::vector<Bytes> dump = small_dump();
    const Bytes first_three = joined({dump[0], dump[1], dump[2]});
    Bytes cut = first_three;
    cut.insert(cut.end(), dump[3].begin(), dump[3].begin() + 100);
    Bytes damaged = joined(dump);
    damaged[first_three.size() + 20] ^= 0x01;  // a data byte of the fourth message
    const Bytes long_dat = dat_message(0x08, 0x00, 0x00, Bytes(291, 0x01));
    ASSERT_EQ(long_dat.size(), 301u);
    const struct {
        const char* name;
        Bytes file;
        const std::string& screen;
        std::string problem;  // what standard error says, after the name
    } cases[] = {
        {"empty", {}, ends_early, "the file ends at byte offset 0 after 0 messages, without"},
        {"only stray bytes", {0x00, 0xF7, 0x41}, ends_early, "ends at byte offset 3 after 0"},
        {"no EOD", first_three, ends_early, "after 3 messages, without an EOD message"},
        {"ends inside a message", cut, ends_early,
         "message 4 at byte offset " + std::to_string(first_three.size()) + " is cut off"},
        {"a wrong checksum", damaged, cannot_read,
         "message 4 at byte offset " + std::to_string(first_three.size()) +
             ", a DAT message, has a wrong checksum"},
        {"no WSD first", joined({dump[1], dump[4]}), cannot_read,
         "message 1 at byte offset 0 is no WSD message"},
        {"a message of 301 bytes", joined({dump[0], long_dat, dump[4]}), too_long,
         "message 2 at byte offset 13 is longer than 300 bytes"},
    };
    for (const auto& c : cases) {
        SimBench bench;
        const std::string screen = load(bench, c.file);
        EXPECT_EQ(checked, DUMP_BROKEN) << c.name;
        EXPECT_EQ(screen, c.screen) << c.name;
        EXPECT_EQ(bench.recorder.messages().size(), 0u) << c.name;
        const std::string& problem = dump_file_problem();
        EXPECT_EQ(problem.rfind("\"DUMP.INT\": ", 0), 0) << problem;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
        EXPECT_NE(problem.find("nothing was sent"), std::string::npos) << problem;
    }
}

TEST_F(Memput, TheCheckOfAPathGivesTheBytesOrTheProblemAndLeavesTheProgramAsItWas) {
    // check_dump(path) is a function of the file alone: one call's result
    // is not changed by another's, nor is the program's own state.
    program = memput::Memput{};
    SimBench bench;  // the designed screens, in Shift-JIS
    const std::vector<Bytes> dump = small_dump();
    Bytes followed = joined(dump);
    followed.insert(followed.end(), {0xF0, 0x41, 0x10, 0x16, 0x42, 0x01, 0xF7});
    write_file(dir_.file("WHOLE.INT"), as_string(followed));
    write_file(dir_.file("CUT.INT"), as_string(joined({dump[0], dump[1]})));
    testing::internal::CaptureStdout();
    const DumpCheck whole = check_dump("WHOLE.INT");
    const DumpCheck cut = check_dump("CUT.INT");
    const DumpCheck missing = check_dump("MISSING.INT");
    const std::string screen = testing::internal::GetCapturedStdout();

    EXPECT_EQ(whole.result, DUMP_WHOLE);
    EXPECT_EQ(whole.bytes, joined(dump));  // up to the EOD, nothing behind it
    EXPECT_EQ(whole.messages, static_cast<int>(dump.size()));
    EXPECT_EQ(whole.problem, "");
    EXPECT_EQ(cut.result, DUMP_BROKEN);
    EXPECT_TRUE(cut.bytes.empty());
    EXPECT_EQ(cut.problem, "\"CUT.INT\": the file ends at byte offset " +
                               std::to_string(dump[0].size() + dump[1].size()) +
                               " after 2 messages, without an EOD message; nothing was sent");
    EXPECT_EQ(missing.result, DUMP_UNOPENED);
    EXPECT_EQ(missing.problem, "cannot open \"MISSING.INT\": No such file or directory");
    EXPECT_EQ(screen, sjis("\a\n\nファイルがＥＯＤの前で終わっています。\n\n") +
                          sjis("ファイルオープン出来ません。\n\a"));
    EXPECT_TRUE(program.dump.bytes.empty());
    EXPECT_EQ(dump_file_problem(), "");
}

TEST_F(Memput, AFileIsReadOnlyToItsEodAndNeverBeyondItsBound) {
    // Behind a whole dump anything may follow, however long: it is not
    // read. A file with no EOD within the bound is refused at the bound.
    const std::vector<Bytes> dump = small_dump();
    Bytes followed = joined(dump);
    followed.resize(DUMP_FILE_LIMIT + 1000, 0x00);
    SimBench bench;
    EXPECT_EQ(load(bench, followed), block_lines(1, 5));
    EXPECT_EQ(bench.recorder.messages(), dump);

    Bytes late = Bytes(DUMP_FILE_LIMIT, 0x00);
    const Bytes whole = joined(dump);
    late.insert(late.end(), whole.begin(), whole.end());
    SimBench second;
    EXPECT_EQ(load(second, late), sjis("\a\n\nファイルを読み出せません。\n\n"));
    EXPECT_EQ(second.recorder.messages().size(), 0u);
    EXPECT_NE(dump_file_problem().find("no EOD message in its first 1048576 bytes"),
              std::string::npos)
        << dump_file_problem();
}

// A synthesizer that acknowledges every message at once, so that a file of
// tens of thousands of messages goes through in moments.
class AckingPort : public AnsweringPort {
    void data(std::uint8_t value) override {
        if (value == 0xF7)
            for (std::uint8_t byte : {0xF0, 0x41, 0x10, 0x16, 0x43, 0xF7}) pending.push_back(byte);
    }
};

TEST_F(Memput, TheBlockNumberCountsOnPast32767) {
    AckingPort port;
    set_machine_services(&port);
    set_console_encoding(ConsoleEncoding::SHIFT_JIS);
    // A WSD first, as the check wants it, then short messages that it
    // passes (no command byte), then the EOD.
    Bytes file = wsd_message();
    for (int n = 2; n <= 40001; ++n) file.insert(file.end(), {0xF0, 0x01, 0xF7});
    const Bytes eod = eod_message();
    file.insert(file.end(), eod.begin(), eod.end());
    write_file(dir_.file("DUMP.INT"), as_string(file));
    char program[] = "memput", name[] = "dump";
    char* argv[] = {program, name, nullptr};
    ASSERT_EQ(make_dump_file_name(2, argv), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(check_dump(), DUMP_WHOLE);
    EXPECT_EQ(load_dump(), 0);
    const std::string screen = testing::internal::GetCapturedStdout();
    set_machine_services(nullptr);
    EXPECT_NE(screen.find(block_lines(32767, 32769)), std::string::npos);
    EXPECT_EQ(screen.substr(screen.size() - block_lines(40002, 40002).size()),
              block_lines(40002, 40002));
}

// The whole program, as a user runs it.
const std::string INSTRUCTIONS = sjis(
    "\n\n\nデータ転送 （ホスト⇒Ｄ－１０）\n\n"
    "  Ｄ－１０の操作方法\n\n\n"
    "    1.ユニットナンバーを１７にする．\n\n"
    "    2.｢DATA TRANSFER」を押す．\n\n"
    "    3.｢DISPLAY｣を押して「Handshake Bulk｣の画面に切り替える．\n\n"
    "    4.右カーソル・ボタンを押して，「H-shake Load sel」とする\n\n"
    "    5.転送データ\"ALL\"を選択する．\n\n"
    "    6.｢ENTER｣,｢WRITE｣,｢ENTER｣と押す．\n"
    "\n\a準備が出来たら何かキーを押してください。\n\n");
const std::string USAGE = sjis(
    "\n\nＭＥＭＰＵＴ．ＥＸＥ （Ｄ＿１０を初期化します。）\n\n"
    "使い方\n\n"
    "\tMEMPUT filename\n\n"
    "\t\t拡張子は”．ＩＮＴ”に固定です。（省略も可）\n\n");

TEST(MemputProgram, RestoresADumpFileIntoTheSimulatedSynthesizer) {
    TempDir dir;
    set_console_encoding(ConsoleEncoding::SHIFT_JIS);
    write_file(dir.file("BACKUP.INT"), as_string(joined(small_dump())));
    const ProgramRun run = run_program(program_path("memput"), {"backup"},
                                       {"MPU_PORT=sim:" + dir.file("d10.state")}, " ", dir.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::string blocks;
    for (int n = 1; n <= 5; ++n) blocks += "\tSend block no.    " + std::to_string(n) + "\n";
    EXPECT_EQ(run.out, INSTRUCTIONS + blocks);
    SynthMemory memory;
    InterfaceState state{};
    std::string error;
    ASSERT_TRUE(load_sim_state(dir.file("d10.state"), memory, state, error)) << error;
    expect_memory_holds(memory, d10::linear_address(5, 0, 0), TIMBRES);
    EXPECT_TRUE(state.exclusive_to_host);
    EXPECT_FALSE(state.thru_on);
}

TEST(MemputProgram, AFileThatCannotBeOpenedIsReportedBeforeTheInstructions) {
    // The user never prepares the panel for nothing, and the interface is
    // not touched (a state file that could not be written would fail the
    // run with 2).
    TempDir dir;
    const ProgramRun run = run_program(program_path("memput"), {"nothing"},
                                       {"MPU_PORT=sim:" + dir.file("no/such/dir")}, "", dir.path());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, sjis("ファイルオープン出来ません。\n\a") + USAGE);
    EXPECT_EQ(run.err, "memput: cannot open \"NOTHING.INT\": No such file or directory\n");
}

TEST(MemputProgram, ARefusedNameShowsTheUsageAndSaysWhyWithoutTouchingTheInterface) {
    TempDir dir;
    const struct {
        std::vector<std::string> args;
        const char* why;
    } cases[] = {
        {{}, "memput: no dump file named (memput NAME puts NAME.INT back)\n"},
        // A bank of another form: the tools that take it are named.
        {{"dir/read.syx"},
         "memput: \"dir/read.syx\": a dump file's name ends in .INT, or has no extension (.INT is "
         "added); memload dir/read.syx writes it into the synthesizer, or memconv dir/read.syx "
         "dir/read.INT makes a dump file of it\n"},
        {{"dump.txt"}, "memput: \"dump.txt\": a dump file's name ends in .INT"},
        {{"dump.int.bak"}, "memput: \"dump.int.bak\": a dump file's name ends in .INT"},
        {{"..\\dump"}, "memput: \"..\\dump\": no file name before the \".\"\n"},
        {{"BACKUP.INT.partial"}, "memput: \"BACKUP.INT.partial\": a dump file's name ends in .INT"},
        {{""}, "memput: \"\": no file name\n"},
    };
    for (const auto& c : cases) {
        // A state file that could not be written would fail the run with 2.
        const ProgramRun run =
            run_program(program_path("memput"), c.args, {"MPU_PORT=sim:" + dir.file("no/such/dir")},
                        "", dir.path());
        EXPECT_EQ(run.exit_code, 1) << c.why;
        EXPECT_EQ(run.out, USAGE);
        EXPECT_EQ(run.err.rfind(c.why, 0), 0u) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
}

TEST(MemputProgram, TheScreenFollowsAUtf8Locale) {
    TempDir dir;
    const ProgramRun run =
        run_program(program_path("memput"), {}, {"LC_ALL=", "LANG=ja_JP.UTF-8"}, "", dir.path());
    EXPECT_NE(run.out.find("ＭＥＭＰＵＴ．ＥＸＥ"), std::string::npos);
}

}  // namespace

namespace {

// What a path holds, in short: its kind and permissions, its content's size and hash.
std::string file_or_nothing(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return "(none)";
    const std::string content = S_ISREG(status.st_mode) ? read_file(path) : "";
    return std::to_string(status.st_mode) + " " + std::to_string(content.size()) + " " +
           std::to_string(std::hash<std::string>()(content));
}

// A state file that cannot be used is reported when the interface is
// opened, before any message is sent, and is left as it was.
TEST(SimulatorStateFile, AStateFileThatCannotBeUsedIsReportedBeforeAnythingIsSent) {
    TempDir dir;
    write_file(dir.file("BACKUP.INT"), as_string(joined(small_dump())));
    write_file(dir.file("garbage.state"), "not a state file at all");
    std::string error;
    ASSERT_TRUE(save_sim_state(dir.file("read-only.state"), SynthMemory(),
                               InterfaceState{false, true}, error))
        << error;
    ASSERT_EQ(chmod(dir.file("read-only.state").c_str(), 0444), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo.state").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(dir.file("directory.state").c_str(), 0755), 0);
    ASSERT_EQ(symlink("loop.state", dir.file("loop.state").c_str()), 0);
    const struct {
        const char* file;
        const char* side;
        const char* reason;
    } cases[] = {
        {"garbage.state", "read", "not a simulator state file"},
        {"missing/d10.state", "write", "No such file or directory"},
        {"read-only.state", "write", "Permission denied"},
        {"fifo.state", "read", "not a regular file"},
        {"directory.state", "read", "Is a directory"},
        {"loop.state", "read", "Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.file(c.file);
        const std::string before = file_or_nothing(path);
        const ProgramRun run = run_program(program_path("memput"), {"backup"},
                                           {"MPU_PORT=sim:" + path}, " ", dir.path(), 20);
        EXPECT_EQ(run.exit_code, 2);
        // The simulator's note, then the failure, before the instructions:
        // the user does not set up the synthesizer for nothing.
        EXPECT_EQ(run.err, "memput: MIDI interface: simulated D-10, state in \"" + path + "\"\n" +
                               "memput: cannot " + std::string(c.side) + " simulator state \"" +
                               path + "\": " + c.reason + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(file_or_nothing(path), before);
    }
}

TEST(SimulatorStateFile, ALinkIsFollowedAndTheFileItNamesKeepsItsPermissions) {
    TempDir dir;
    write_file(dir.file("BACKUP.INT"), as_string(joined(small_dump())));
    ASSERT_EQ(symlink("kept/d10.state", dir.file("link.state").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("kept").c_str(), 0755), 0);
    for (int run_number = 1; run_number <= 2; ++run_number) {
        SCOPED_TRACE(run_number);
        const ProgramRun run =
            run_program(program_path("memput"), {"backup"},
                        {"MPU_PORT=sim:" + dir.file("link.state")}, " ", dir.path());
        EXPECT_EQ(run.exit_code, 0) << run.err;
        struct stat status {};
        ASSERT_EQ(lstat(dir.file("link.state").c_str(), &status), 0);
        EXPECT_TRUE(S_ISLNK(status.st_mode));
        ASSERT_EQ(stat(dir.file("kept/d10.state").c_str(), &status), 0);
        // The second run finds the file made 0640.
        if (run_number == 2) {
            EXPECT_EQ(status.st_mode & 0777, 0640u);
        }
        SynthMemory memory;
        InterfaceState state{};
        std::string error;
        ASSERT_TRUE(load_sim_state(dir.file("kept/d10.state"), memory, state, error)) << error;
        expect_memory_holds(memory, d10::linear_address(5, 0, 0), TIMBRES);
        ASSERT_EQ(chmod(dir.file("kept/d10.state").c_str(), 0640), 0);
    }
}

// Forty restores at once into one state file, each of one timbre of its
// own: they take the file in turn, none fails, and none undoes another's.
TEST(SimulatorStateFile, ProgramsSharingAStateFileTakeItInTurnAndKeepEachOthersChanges) {
    TempDir dir;
    constexpr int RUNS = 40;
    const std::string program = program_path("memput");
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "LC_ALL=C",
                                            "MPU_PORT=sim:" + dir.file("d10.state")};
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> names;
    for (int n = 1; n <= RUNS; ++n) {
        const std::uint32_t offset = static_cast<std::uint32_t>(n - 1) * 8;
        const Bytes timbre = {0x00, static_cast<std::uint8_t>(n), 0x18, 0x32, 0x02, 0x02, 0x00,
                              0x00};
        write_file(dir.file("D" + std::to_string(n) + ".INT"),
                   as_string(joined({wsd_message(),
                                     dat_message(0x05, static_cast<std::uint8_t>(offset / 128),
                                                 static_cast<std::uint8_t>(offset % 128), timbre),
                                     eod_message()})));
        names.push_back("d" + std::to_string(n));
    }
    std::vector<pid_t> children;
    for (int n = 1; n <= RUNS; ++n) {
        const std::string err = dir.file("err" + std::to_string(n));
        char* argv[] = {const_cast<char*>(program.c_str()), names[n - 1].data(), nullptr};
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int in = open("/dev/null", O_RDWR);
            const int error_out = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || error_out < 0 || chdir(dir.path().c_str()) != 0) _exit(126);
            dup2(in, 0);
            dup2(in, 1);
            dup2(error_out, 2);
            execve(program.c_str(), argv, envp.data());
            _exit(127);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    for (int n = 1; n <= RUNS; ++n) {
        const std::string err = read_file(dir.file("err" + std::to_string(n)));
        EXPECT_EQ(err.find("cannot"), std::string::npos) << err;
    }
    SynthMemory memory;
    InterfaceState state{};
    std::string error;
    ASSERT_TRUE(load_sim_state(dir.file("d10.state"), memory, state, error)) << error;
    for (int n = 1; n <= RUNS; ++n) {
        EXPECT_EQ(
            memory.read(d10::linear_address(5, 0, 0) + static_cast<std::uint32_t>(n - 1) * 8 + 1),
            n)
            << "timbre " << n;
    }
    // No file of a save is left behind.
    std::string left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp") != std::string::npos) left += name + " ";
    }
    EXPECT_EQ(left, "");
}

TEST(SimulatorStateFile, BadSimulatorSettingsAreReportedWithExitCode2) {
    TempDir dir;
    write_file(dir.file("BACKUP.INT"), as_string(joined(small_dump())));
    const ProgramRun run = run_program(program_path("memput"), {"backup"},
                                       {"MPU_SIM=no_such_setting=1"}, " ", dir.path());
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("memput: MPU_SIM: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("no_such_setting"), std::string::npos) << run.err;
}

}  // namespace
