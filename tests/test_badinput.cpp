// The rows of docs/bad-input.md that no program's own tests show: the
// programs run as a user runs them, on what a user may give them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "d10/memory_map.h"
#include "d10/message.h"
#include "support/run_program.h"
#include "synth/dump.h"

using namespace synth;

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::vector<std::string> UTF8 = {"LC_ALL=C.UTF-8"};

std::vector<Bytes> factory_dump() {
    std::vector<Bytes> messages;
    for (const DumpMessage& m : build_handshake_dump(SynthMemory(), SynthSettings{}))
        messages.push_back(m.bytes);
    return messages;
}

std::string joined(const std::vector<Bytes>& messages, std::size_t count) {
    std::string all;
    for (std::size_t i = 0; i < count && i < messages.size(); ++i)
        all.append(messages[i].begin(), messages[i].end());
    return all;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(BadInput, ADumpFileThatCannotBeReadIsReportedBeforeTheInstructions) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("BACKUP.INT").c_str(), 0755), 0);  // opens, but gives no byte
    const ProgramRun run = run_program(program_path("memput"), {"backup"}, UTF8, " ", dir.path());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "\a\n\nファイルを読み出せません。\n\n");
    EXPECT_EQ(run.err,
              "memput: \"BACKUP.INT\": cannot read it at byte offset 0: Is a directory; nothing "
              "was sent\n");
}

TEST(BadInput, ADamagedMessageInTheDumpFileIsRefusedBeforeAnythingIsSent) {
    TempDir dir;
    std::vector<Bytes> dump = factory_dump();
    dump[2][dump[2].size() - 2] ^= 0x01;  // the checksum byte of the second DAT
    write_file(dir.file("BACKUP.INT"), joined(dump, dump.size()));
    const std::string state = dir.file("d10.state");
    const ProgramRun run =
        run_program(program_path("memput"), {"backup"}, {"LC_ALL=C.UTF-8", "MPU_PORT=sim:" + state},
                    " ", dir.path());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "\a\n\nファイルを読み出せません。\n\n");
    const std::string offset = std::to_string(dump[0].size() + dump[1].size());
    EXPECT_EQ(run.err, "memput: \"BACKUP.INT\": message 3 at byte offset " + offset +
                           ", a DAT message, has a wrong checksum; nothing was sent\n");
    // The interface was never opened: no state file was made.
    EXPECT_NE(access(state.c_str(), F_OK), 0);
}

TEST(BadInput, ADumpFileInADirectoryThatDoesNotExistCannotBeOpened) {
    TempDir dir;
    const ProgramRun run =
        run_program(program_path("memgrab"), {"no/such/dir/backup"}, UTF8, "", dir.path());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("\n\nファイルをオープン出来ません\n\n\a\n\nＭＥＭＧＲＡＢ．ＥＸＥ"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find("memgrab: cannot create \"no/such/dir/BACKUP.INT.partial\": No such "
                           "file or directory\n"),
              std::string::npos)
        << run.err;
}

TEST(BadInput, ASetFileThatCannotBeReadIsAFileError) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("set.tmb").c_str(), 0755), 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{dir.file("set.tmb")},
          std::vector<std::string>{dir.file("set.tmb"), "g"}}) {
        const ProgramRun run = run_program(program_path("memprep"), args, UTF8, " ", dir.path());
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(ends_with(run.out, "\a\a File error ")) << run.out;
        EXPECT_NE(run.err.find("cannot read \"" + dir.file("set.tmb") + "\": Is a directory"),
                  std::string::npos)
            << run.err;
    }
}

TEST(BadInput, AMidiInterfaceThatCannotBeOpenedIsOneLineWithExitCode2) {
    TempDir dir;
    write_file(dir.file("BACKUP.INT"), joined(factory_dump(), 92));
    // One timbre: the transfer opens the interface for it.
    write_file(dir.file("set.tmb"), std::string(27, 'S') + std::string("\x01\x00\x00\x00", 4) +
                                        std::string("\x00\x05\x18\x32\x02\x02\x00\x00", 8));
    const struct {
        const char* program;
        std::vector<std::string> args;
    } cases[] = {
        {"memgrab", {"backup2"}},
        {"memput", {"backup"}},
        {"memprep", {dir.file("set.tmb"), "g"}},
    };
    // A missing device, and devices that are no MIDI interface: one that
    // never runs dry would fill the memory, one that gives nothing would
    // look like a silent synthesizer.
    for (const std::string& port :
         {dir.file("no-such-midi-device"), std::string("/dev/zero"), std::string("/dev/urandom"),
          std::string("/dev/full"), std::string("/dev/null")}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(port);
            const ProgramRun run = run_program(program_path(c.program), c.args,
                                               {"MPU_PORT=" + port}, " ", dir.path(), 20);
            EXPECT_EQ(run.exit_code, 2) << c.program;
            const std::string line =
                std::string(c.program) + ": cannot open MIDI interface \"" + port + "\": ";
            EXPECT_EQ(run.err.compare(0, line.size(), line), 0) << run.err;
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        }
    }
}

// A child whose standard output goes to a file, so that the test can watch
// it and press Ctrl-C at the moment it chooses.
class Child {
  public:
    // `keys` are the child's standard input, then its end.
    Child(const std::string& program, const std::vector<std::string>& args, const std::string& env,
          const std::string& dir, const std::string& keys = "")
        : screen_(dir + "/screen"), errors_(dir + "/errors") {
        write_file(dir + "/keys", keys);
        pid_ = fork();
        if (pid_ == 0) {
            const int out = open(screen_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int in = open((dir + "/keys").c_str(), O_RDONLY);
            const int err = open((dir + "/errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || in < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
            dup2(out, 1);
            dup2(in, 0);
            dup2(err, 2);
            std::vector<char*> argv = {const_cast<char*>(program.c_str())};
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8", env};
            std::vector<char*> envp;
            for (std::string& entry : environment) envp.push_back(entry.data());
            envp.push_back(nullptr);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
    }
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Whether the screen (or standard error) shows `text` within the time given.
    bool shows(const std::string& text, int seconds, bool on_stderr = false) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (read_file(on_stderr ? errors_ : screen_).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    std::string errors() const { return read_file(errors_); }
    int interrupt(int signal_number = SIGINT) {
        kill(pid_, signal_number);
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string screen() const { return read_file(screen_); }

  private:
    std::string screen_;
    std::string errors_;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

TEST(BadInput, AFileNameWithControlBytesReachesTheTerminalAsQuestionMarks) {
    TempDir dir;
    const struct {
        const char* program;
        std::string name;
        const char* note;  // the note, with each control byte a "?"
    } cases[] = {
        {"memprep", "\x1B[2J\x1B]0;x\a.txt", "\"?[2J?]0;x?.txt\": a set file's name ends in"},
        {"memprep", "a\nb.tmb", "cannot open \"a?b.tmb\""},
        {"memput", "\x1B[31mred", "cannot open \"?[31MRED.INT\""},
        {"memgrab", "x\x7F.txt", "\"x?.txt\": a dump file's name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.note);
        const ProgramRun run =
            run_program(program_path(c.program), {c.name}, UTF8, " ", dir.path());
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find(c.note), std::string::npos) << run.err;
        // Every note is one line: no byte below 20H but the line feeds that end them.
        for (char byte : run.err)
            EXPECT_TRUE(byte == '\n' || (static_cast<unsigned char>(byte) >= 0x20 && byte != 0x7F))
                << run.err;
    }
}

// The tools show a name's control bytes as "?" on both streams: in their
// notes, memlist's heading, memconv's "written" line, memedit's refusals.
TEST(BadInput, AFileNameWithControlBytesReachesTheTerminalFromTheToolsAsQuestionMarks) {
    TempDir dir;
    const std::string name = "a\x1B[2Jb\t.syx";
    const std::string shown = "a?[2Jb?.syx";
    const std::string missing = "m\x1B]0;x\a.syx";
    write_file(dir.file(name), "\xF0\x43\xF7");  // another maker's message
    const struct {
        const char* program;
        std::vector<std::string> args;
        std::string shown;  // where the name shows
    } cases[] = {
        {"memcomp", {name}, "memcomp: " + shown + ": "},
        {"memcomp", {missing}, "memcomp: m?]0;x?.syx: "},
        {"memlist", {name}, shown + ": exclusive messages"},
        {"memlist", {missing}, "memlist: m?]0;x?.syx: "},
        {"memlist", {"--diff", name, missing}, "memlist: m?]0;x?.syx: "},
        {"memconv", {name, "out.mid"}, "memconv: " + shown + ": "},
        {"memconv", {"out.mid", name + ".syx"}, shown + ".syx: "},
        {"memconv", {missing, "x.syx"}, "memconv: m?]0;x?.syx: "},
        {"memload", {missing}, "memload: m?]0;x?.syx: "},
        {"memedit", {missing, "system name=x"}, "memedit: m?]0;x?.syx: "},
        {"memedit", {name, "system name=x"}, "memedit: " + shown + ": "},
        {"memread", {name}, shown + " exists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.shown);
        const ProgramRun run = run_program(program_path(c.program), c.args, UTF8, "n", dir.path());
        const std::string both = run.out + run.err;
        EXPECT_NE(both.find(c.shown), std::string::npos) << both;
        for (char byte : both)
            EXPECT_TRUE(byte == '\n' || (static_cast<unsigned char>(byte) >= 0x20 && byte != 0x7F))
                << both;
    }
}

// A bank file's own text quoted in a refusal (a value of a .d10, a key of
// a .json) reaches the terminal with its control bytes as "?", as a file
// name does: it once cleared the screen and set the window's title.
TEST(BadInput, ControlBytesOfABankFilesTextReachTheTerminalAsQuestionMarks) {
    TempDir dir;
    // A patch of zeros, as memconv writes its text, its key mode edited.
    const std::vector<std::uint8_t> patch(38, 0);
    write_file(dir.file("patch.syx"), [&] {
        const d10::Bytes message =
            d10::dt1(0x10, d10::PATCH_MEMORY.start, patch.data(), patch.size());
        return std::string(message.begin(), message.end());
    }());
    ASSERT_EQ(run_program(program_path("memconv"), {"patch.syx", "patch.d10"}, UTF8, "", dir.path())
                  .exit_code,
              0);
    std::string text = read_file(dir.file("patch.d10"));
    const std::size_t key_mode = text.find("key mode = WHOLE");
    ASSERT_NE(key_mode, std::string::npos) << text;
    text.replace(key_mode, 16, "key mode = \x1B[2J \x1B]0;owned\a");
    write_file(dir.file("bad.d10"), text);
    write_file(dir.file("bad.json"),
               "{\"format\": \"D-10 bank\", \"sections\": [{\"record\": \"patch A-11\", "
               "\"parameters\": {\"k\\u001b[2J\": 1}}]}");
    const struct {
        const char* program;
        std::vector<std::string> args;
        std::string shown;
    } cases[] = {
        {"memlist", {"bad.d10"}, "?[2J ?]0;owned?"},
        {"memconv", {"bad.d10", "x.syx"}, "?[2J ?]0;owned?"},
        {"memedit", {"bad.d10", "system name=x"}, "?[2J ?]0;owned?"},
        {"memlist", {"bad.json"}, "\"k?[2J\""},
        {"memconv", {"bad.json", "x.syx"}, "\"k?[2J\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args[0]);
        const ProgramRun run = run_program(program_path(c.program), c.args, UTF8, "", dir.path());
        EXPECT_EQ(run.exit_code, 1);
        const std::string both = run.out + run.err;
        EXPECT_NE(both.find(c.shown), std::string::npos) << both;
        for (char byte : both)
            EXPECT_TRUE(byte == '\n' || (static_cast<unsigned char>(byte) >= 0x20 && byte != 0x7F))
                << both;
    }
}

TEST(BadInput, ABackupTheSynthesizerGaveUpOnWaitsUntilCtrlCAndKeepsTheOldBackup) {
    // The third message is refused once and the synthesizer gives up at
    // once: memgrab waits for the rest, as it should, until Ctrl-C. Ended
    // by SIGTERM or by its terminal closing it ends alike. The backup of
    // the name, answered Y to overwrite, stays as it was; what came is kept
    // beside it.
    const struct {
        int signal_number;
        int exit_code;
    } ends[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    for (const auto& end : ends) {
        SCOPED_TRACE(end.signal_number);
        TempDir dir;
        write_file(dir.file("BACKUP.INT"), "the last good backup");
        Child grab(program_path("memgrab"), {"backup"},
                   "MPU_SIM=dump_bad_checksum=3,dump_err_limit=1", dir.path(), "y");
        ASSERT_TRUE(grab.shows("コマンド・エラー", 60)) << grab.screen();
        EXPECT_EQ(grab.interrupt(end.signal_number), end.exit_code);
        const std::vector<Bytes> dump = factory_dump();
        EXPECT_EQ(read_file(dir.file("BACKUP.INT")), "the last good backup");
        EXPECT_EQ(read_file(dir.file("BACKUP.INT.partial")), joined(dump, 2));
        if (end.signal_number != SIGINT) continue;

        // A copy of it under a dump file's name is refused whole by memput:
        // nothing of it reaches the synthesizer.
        write_file(dir.file("CUT.INT"), joined(dump, 2));
        const ProgramRun put = run_program(program_path("memput"), {"cut"}, UTF8, " ", dir.path());
        EXPECT_EQ(put.exit_code, 1);
        EXPECT_EQ(put.out, "\a\n\nファイルがＥＯＤの前で終わっています。\n\n");
        EXPECT_NE(put.err.find("memput: \"CUT.INT\": "), std::string::npos) << put.err;
    }
}

TEST(BadInput, ADumpFromAnotherUnitIsRefusedAndTheUserToldOnceToSetUnit17) {
    TempDir dir;
    Child grab(program_path("memgrab"), {"backup"}, "MPU_SIM=dump_device_id=0x11", dir.path());
    const std::string note =
        "memgrab: 3 messages in a row came from unit 18, not 17: set the synthesizer's unit "
        "number to 17\n";
    ASSERT_TRUE(grab.shows(note, 60, true)) << grab.errors();
    // The synthesizer sends its refused message again until it gives up:
    // the screen shows each as designed, the note is not repeated.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(grab.interrupt(), 130);
    const std::string screen = grab.screen();
    std::size_t refused = 0;
    for (std::size_t at = screen.find("MIDI COMUNICATION ERROR\n"); at != std::string::npos;
         at = screen.find("MIDI COMUNICATION ERROR\n", at + 1))
        ++refused;
    EXPECT_GT(refused, 3u) << screen;
    const std::string errors = grab.errors();
    EXPECT_EQ(errors.find(note), errors.rfind(note)) << errors;
    EXPECT_EQ(grab.screen().find(note), std::string::npos);
}

TEST(BadInput, AScreenPipedToAReaderThatHasGoneEndsTheProgramLikeCtrlC) {
    // memgrab | less, and less quits: the write to the screen meets SIGPIPE,
    // which ends the program the way Ctrl-C does instead of killing it.
    TempDir dir;
    int screen[2];
    ASSERT_EQ(pipe(screen), 0);
    close(screen[0]);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (null < 0 || chdir(dir.path().c_str()) != 0) _exit(126);
        dup2(screen[1], 1);
        dup2(null, 0);
        dup2(null, 2);
        const std::string program = program_path("memgrab");
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("backup"), nullptr};
        char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
        execve(program.c_str(), argv, envp);
        _exit(127);
    }
    close(screen[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGPIPE);
}

}  // namespace
