// How the programs end, as a user sees it: on a terminal (the attributes
// and the cursor left as the shell wants them), and on a signal while they
// wait on a file (a FIFO whose other side is missing or pauses).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/run_program.h"
#include "support/terminal_child.h"
#include "synth/dump.h"

using namespace synth;

namespace {

using Clock = std::chrono::steady_clock;

std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> list;
    for (std::string& word : words) list.push_back(word.data());
    list.push_back(nullptr);
    return list;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The terminal turns each line feed into CR LF.
const std::string NEW_LINE = "\r\n";

TEST(TerminalEnds, EveryWayOutLeavesNormalAttributesAndANewLineBelowTheText) {
    TempDir dir;
    const std::string set = std::string(D10_SOURCE_DIR) + "/sets/demo.tmb";
    const std::string question = "（Ｙ／Ｎ）？";
    const struct {
        const char* what;
        std::string program;
        std::vector<std::string> args;
        std::string wait_for;  // then the keys are typed
        std::string keys;
        int exit_code;
        std::string end;  // the last bytes on the terminal
    } cases[] = {
        // The tone lines leave the cursor on the last of them, where the
        // summary line goes on a line of its own; the summary screen's
        // colours were never reset.
        {"memprep, a whole set-up",
         "memprep",
         {set},
         question,
         "y",
         0,
         "\x1B[K\tTone =   4   Air Choir \tTry =  1   12 of 12 (100%)" + NEW_LINE + "\x1B[A" +
             NEW_LINE +
             "memprep: done: 8 timbres and 4 tones written and verified in T s on the "
             "simulated cable" +
             NEW_LINE + "\x1B[m"},
        {"memprep, N at the summary",
         "memprep",
         {set},
         question,
         "n",
         0,
         question + "\x1B[m" + NEW_LINE},
        // Ctrl-C at the question: no ^C (the key wait does not echo); the
        // note goes on a line of its own, the colours are reset.
        {"memprep, Ctrl-C at the summary",
         "memprep",
         {set},
         question,
         "\x03",
         130,
         question + NEW_LINE + "interrupted" + NEW_LINE + "\x1B[m"},
        // The key wait after an error report is announced.
        {"memprep, a file error",
         "memprep",
         {dir.file("none.tmb"), "g"},
         "press any key",
         " ",
         1,
         "\a\a File error " + NEW_LINE + "memprep: cannot open \"" + dir.file("none.tmb") +
             "\": No such file or directory" + NEW_LINE + "memprep: press any key to end" +
             NEW_LINE},
        {"memgrab, N to overwrite",
         "memgrab",
         {"old"},
         question,
         "n",
         0,
         question + "n" + NEW_LINE},
    };
    write_file(dir.file("OLD.INT"), "old");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TerminalChild child(program_path(c.program), c.args, dir.path());
        ASSERT_TRUE(child.read_until(c.wait_for)) << child.screen();
        child.type(c.keys);
        EXPECT_EQ(child.end(), c.exit_code) << child.screen();
        // The time a run took is not the test's.
        const std::string screen = std::regex_replace(
            child.screen(), std::regex(" in [0-9.]+ s( on the simulated cable)?\r"), " in T s$1\r");
        EXPECT_TRUE(ends_with(screen, c.end))
            << testing::PrintToString(screen.substr(screen.size() > 120 ? screen.size() - 120 : 0));
        // The simulator's note comes first, on a line of its own.
        const std::string note =
            c.program + ": MIDI interface: simulated D-10 (set MPU_PORT for a real one)" + NEW_LINE;
        if (c.program == "memprep") {
            EXPECT_EQ(child.screen().rfind(note, 0), 0u) << child.screen();
        }
    }
}

// A child with its input from /dev/null and its output in files, for the
// signal tests; `signal_and_wait` says how long it took to end.
class QuietChild {
  public:
    QuietChild(const std::string& program, std::vector<std::string> args, const std::string& dir,
               const std::string& keys = "", const std::vector<std::string>& more_env = {})
        : dir_(dir) {
        write_file(dir + "/keys", keys);
        pid_ = fork();
        if (pid_ == 0) {
            const int in = open((dir + "/keys").c_str(), O_RDONLY);
            const int out = open((dir + "/screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open((dir + "/errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            args.insert(args.begin(), program);
            std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
            env.insert(env.end(), more_env.begin(), more_env.end());
            execve(program.c_str(), pointers(args).data(), pointers(env).data());
            _exit(127);
        }
    }
    ~QuietChild() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    QuietChild(const QuietChild&) = delete;
    QuietChild& operator=(const QuietChild&) = delete;

    // Whether the child is still running after `ms` milliseconds.
    bool still_running_after(int ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return waitpid(pid_, &status_, WNOHANG) == 0;
    }
    // Sends the signal; the exit code (128 + the signal when it ended the
    // child), or -1 when the child has not ended within 5 s (it is killed
    // then). `took_ms` is how long it took.
    int signal_and_wait(int signal_number, long& took_ms) {
        const auto sent = Clock::now();
        kill(pid_, signal_number);
        const auto deadline = sent + std::chrono::seconds(5);
        rusage usage{};
        while (wait4(pid_, &status_, WNOHANG, &usage) == 0) {
            if (Clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        pid_ = -1;
        cpu_s_ = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        took_ms = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
        // A program ended by the signal itself (memlist, memconv: no
        // handler) has the status the shell shows for it.
        if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    std::string screen() const { return read_file(dir_ + "/screen"); }
    // The processor time of its whole run, once ended by signal_and_wait.
    double cpu_seconds() const { return cpu_s_; }

  private:
    double cpu_s_ = 0;
    std::string dir_;
    pid_t pid_ = -1;
    int status_ = 0;
};

std::string factory_dump_head(std::size_t messages) {
    std::string bytes;
    const std::vector<DumpMessage> dump = build_handshake_dump(SynthMemory(), SynthSettings{});
    for (std::size_t i = 0; i < messages && i < dump.size(); ++i)
        bytes.append(dump[i].bytes.begin(), dump[i].bytes.end());
    return bytes;
}

TEST(SignalsAtFiles, EveryProgramWaitingOnAFileEndsAtOnceOnEachSignal) {
    const struct {
        int signal_number;
        int exit_code;
    } signals[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    enum Writer { NONE, PAUSING };
    const struct {
        const char* what;
        const char* program;
        std::vector<std::string> args;
        const char* fifo;
        Writer writer;  // NONE: nobody opens the FIFO's other side
        const char* keys;
    } cases[] = {
        {"memput opening a FIFO without a writer", "memput", {"backup"}, "BACKUP.INT", NONE, ""},
        {"memput reading a FIFO whose writer pauses",
         "memput",
         {"backup"},
         "BACKUP.INT",
         PAUSING,
         ""},
        // The FIFO may be written: memgrab asks, Y, and opens it to write.
        {"memgrab opening a FIFO without a reader", "memgrab", {"backup"}, "BACKUP.INT", NONE, "y"},
        {"memprep opening a FIFO without a writer", "memprep", {"set.tmb"}, "set.tmb", NONE, ""},
        {"memprep reading a FIFO whose writer pauses",
         "memprep",
         {"set.tmb"},
         "set.tmb",
         PAUSING,
         ""},
        // The tools that read bank files, and memread's file to write.
        {"memcomp opening a FIFO without a writer", "memcomp", {"p.syx"}, "p.syx", NONE, ""},
        {"memcomp reading a FIFO whose writer pauses", "memcomp", {"p.syx"}, "p.syx", PAUSING, ""},
        {"memload reading a FIFO whose writer pauses", "memload", {"p.syx"}, "p.syx", PAUSING, ""},
        {"memlist reading a FIFO whose writer pauses", "memlist", {"p.syx"}, "p.syx", PAUSING, ""},
        {"memconv reading a FIFO whose writer pauses",
         "memconv",
         {"p.syx", "out.mid"},
         "p.syx",
         PAUSING,
         ""},
        // The FIFO may be written: memread asks, Y.
        {"memread opening a FIFO without a reader", "memread", {"read.syx"}, "read.syx", NONE, "y"},
    };
    for (const auto& c : cases) {
        for (const auto& s : signals) {
            SCOPED_TRACE(std::string(c.what) + ", signal " + std::to_string(s.signal_number));
            TempDir dir;
            const std::string fifo = dir.file(c.fifo);
            ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
            // Read and write on this side: the program's open never waits
            // for it, and it never sees the end of the FIFO.
            int writer = -1;
            if (c.writer == PAUSING) {
                writer = open(fifo.c_str(), O_RDWR);
                ASSERT_GE(writer, 0);
                const std::string head = std::string(c.program) == "memput"
                                             ? factory_dump_head(3)
                                             : std::string(10, 'S');  // inside the head
                ASSERT_EQ(write(writer, head.data(), head.size()),
                          static_cast<ssize_t>(head.size()));
            }
            QuietChild child(program_path(c.program), c.args, dir.path(), c.keys);
            ASSERT_TRUE(child.still_running_after(300)) << child.screen();
            long took_ms = 0;
            EXPECT_EQ(child.signal_and_wait(s.signal_number, took_ms), s.exit_code)
                << child.screen();
            EXPECT_LT(took_ms, 500);
            // Nothing of a failed file was reported: the signal ended it.
            EXPECT_EQ(child.screen().find("File error"), std::string::npos) << child.screen();
            EXPECT_EQ(child.screen().find("出来ません"), std::string::npos) << child.screen();
            EXPECT_EQ(child.screen().find("読み出せません"), std::string::npos) << child.screen();
            if (writer >= 0) close(writer);
        }
    }
}

// On virtual time the built-in simulator once ran a wait that nothing but a
// key or a signal can end (a dump that never starts, a dump to another
// unit) at full speed, for ever: it waits at about no processor time, as
// on a real port, and ends on the signal.
TEST(SignalsAtFiles, AWaitThatOnlyAKeyOrASignalEndsTakesNoProcessorOnVirtualTime) {
    for (const char* settings : {"MPU_SIM=auto_dump_ms=0", "MPU_SIM=unit_device_id=0x11"}) {
        SCOPED_TRACE(settings);
        TempDir dir;
        QuietChild child(program_path("memgrab"), {"other"}, dir.path(), "", {settings});
        ASSERT_TRUE(child.still_running_after(3000)) << child.screen();
        long took_ms = 0;
        EXPECT_EQ(child.signal_and_wait(SIGINT, took_ms), 130) << child.screen();
        EXPECT_LT(took_ms, 500);
        // 3 s of waiting: a busy loop takes all of it.
        EXPECT_LT(child.cpu_seconds(), 0.6) << child.cpu_seconds() << " s of processor time";
    }
}

TEST(SignalsAtFiles, AHugeFileOrAnEndlessOneIsRefusedAtTheBoundInAMoment) {
    TempDir dir;
    const int big = open(dir.file("BIG.INT").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(big, 0);
    ASSERT_EQ(ftruncate(big, 2L << 30), 0);  // 2 GB of zeros, sparse
    close(big);
    ASSERT_EQ(symlink("/dev/zero", dir.file("ZERO.INT").c_str()), 0);
    for (const char* name : {"big", "zero"}) {
        SCOPED_TRACE(name);
        const auto start = Clock::now();
        const ProgramRun run =
            run_program(program_path("memput"), {name}, {"LC_ALL=C.UTF-8"}, " ", dir.path(), 10);
        const auto took = Clock::now() - start;
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "\a\n\nファイルを読み出せません。\n\n");
        EXPECT_NE(run.err.find("no EOD message in its first 1048576 bytes"), std::string::npos)
            << run.err;
        EXPECT_LT(took, std::chrono::seconds(2));
    }
}

// --help, -h and --version for every program and tool, and any other
// word that begins with "-" refused: none of them touches the interface
// or a file (asking memgrab for help once made --HELP.INT and began a
// backup, which memput --help then sent to the synthesizer).
TEST(StandardOptions, HelpAndVersionPrintAndEndUnknownOptionsAreRefused) {
    const std::string build = D10_BINARY_DIR;
    const struct {
        const char* name;
        std::string path;
        bool lists_exit_codes;
    } programs[] = {
        {"memgrab", build + "/memgrab/memgrab", true},
        {"memlist", build + "/memlist/memlist", true},
        {"memconv", build + "/memconv/memconv", true},
        {"memcomp", build + "/memcomp/memcomp", true},
        {"memread", build + "/memread/memread", true},
        {"memload", build + "/memload/memload", true},
        {"memedit", build + "/memedit/memedit", true},
        {"memput", build + "/memput/memput", true},
        {"memprep", build + "/memprep/memprep", true},
        {"mkset", build + "/tools/mkset", true},
        {"d10sim", build + "/d10sim/d10sim", true},
        {"soak_backup", build + "/soak/soak_backup", false},
        {"transfer_bench", build + "/bench/transfer_bench", false},
        // The benchmark's harnesses, which run the three programs' jobs.
        {"virtual_memgrab", build + "/bench/virtual_memgrab", false},
        {"virtual_memput", build + "/bench/virtual_memput", false},
        {"virtual_memprep", build + "/bench/virtual_memprep", false},
    };
    for (const auto& p : programs) {
        SCOPED_TRACE(p.name);
        if (access(p.path.c_str(), X_OK) != 0) {
            ADD_FAILURE() << "not built: " << p.path;
            continue;
        }
        TempDir dir;
        const std::vector<std::string> env = {"MPU_PORT=sim:" + dir.file("d10.state")};
        for (const char* help : {"--help", "-h"}) {
            // Behind a name, too: the word is looked for anywhere.
            const ProgramRun run = run_program(p.path, {"backup", help}, env, "y ", dir.path());
            EXPECT_EQ(run.exit_code, 0) << help << run.err;
            EXPECT_EQ(run.out.find(std::string("sage: ") + p.name), 1u) << run.out;
            if (p.lists_exit_codes) {
                EXPECT_NE(run.out.find("Exit codes:"), std::string::npos) << run.out;
                // d10sim takes Ctrl-C for a quit, with 0.
                EXPECT_EQ(run.out.find("130 Ctrl-C") != std::string::npos,
                          p.name != std::string("d10sim"))
                    << run.out;
            }
            EXPECT_EQ(run.err, "");
        }
        const ProgramRun version = run_program(p.path, {"--version"}, env, "", dir.path());
        EXPECT_EQ(version.exit_code, 0);
        EXPECT_EQ(version.out, std::string(p.name) + " " + D10_VERSION + "\n");
        const ProgramRun unknown = run_program(p.path, {"--colour"}, env, "y ", dir.path());
        EXPECT_EQ(unknown.exit_code, 1);
        EXPECT_EQ(unknown.out, "");
        EXPECT_NE(unknown.err.find("--colour"), std::string::npos) << unknown.err;
        // Nothing was made: no state file (the interface was never opened),
        // no dump file of the option's name.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

TEST(StandardOptions, AfterTwoDashesAWordIsANameEvenWithADash) {
    TempDir dir;
    const ProgramRun grab = run_program(program_path("memgrab"), {"--", "-b"}, {}, "", dir.path());
    EXPECT_EQ(grab.exit_code, 0) << grab.err;
    EXPECT_GT(read_file(dir.file("-B.INT")).size(), 20000u);
}

}  // namespace
