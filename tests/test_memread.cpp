// memread as a user runs it against the built-in simulated synthesizer: the
// backup it writes is memgrab's to the byte and restores with memput, its
// .syx holds the same data, --verify proves a file that a single reading
// gets wrong, and an older backup is never lost to a failed one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bank_fixtures.h"
#include "d10/dump_file.h"
#include "d10/memory_image.h"
#include "d10/message.h"
#include "support/child_process.h"
#include "support/run_program.h"
#include "synth/memory.h"

using namespace synth;

namespace {

ProgramRun memread(const TempDir& dir, const std::vector<std::string>& args,
                   const std::vector<std::string>& env = {}, const std::string& keys = "") {
    return run_program(program_path("memread"), args, env, keys, dir.path());
}

std::vector<std::string> directory_names(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The synthesizer's memory as the file's messages put it.
d10::MemoryImage image_of(const std::string& file) {
    d10::MemoryImage image;
    const d10::SplitStream stream = d10::split_messages(d10::Bytes(file.begin(), file.end()));
    EXPECT_TRUE(stream.problems.empty());
    for (const d10::FramedMessage& framed : stream.messages) {
        d10::Message message;
        EXPECT_EQ(d10::parse_message(framed.bytes.data(), framed.bytes.size(), message),
                  d10::ParseError::none);
        EXPECT_TRUE(message.checksum_ok);
        if (message.command == d10::DT1 || message.command == d10::DAT) {
            EXPECT_TRUE(image.apply_dt1(message));
        }
    }
    return image;
}

std::int32_t first_difference_from_factory(const d10::MemoryImage& image) {
    const SynthMemory factory;
    for (const d10::DumpRun& run : d10::handshake_dump_runs)
        for (std::uint32_t at = run.start; at < run.end(); ++at)
            if (!image.present(at) || image.read(at) != factory.read(at))
                return static_cast<std::int32_t>(at);
    return -1;
}

TEST(MemreadProgram, WritesTheDumpFileMemgrabWritesAndTheSameDataAsSyx) {
    TempDir dir;
    ASSERT_EQ(run_program(program_path("memgrab"), {"grabbed"}, {}, "", dir.path()).exit_code, 0);
    const ProgramRun run = memread(dir, {"backup"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(read_file(dir.file("BACKUP.INT")), read_file(dir.file("GRABBED.INT")));
    EXPECT_EQ(run.out,
              "system area              10 00 00     50 bytes read, 1 request\n"
              "timbre memory            05 00 00   1024 bytes read, 4 requests\n"
              "patch memory             07 00 00   4864 bytes read, 19 requests\n"
              "tone memory              08 00 00  16384 bytes read, 64 requests\n"
              "rhythm set-up            09 00 00    340 bytes read, 2 requests\n"
              "Wrote BACKUP.INT: 23581 bytes, the memory read in 90 requests.\n");

    // The .syx: DT1 messages of at most 256 bytes on 256-address
    // boundaries, for the unit read, holding the same memory.
    ASSERT_EQ(
        memread(dir, {"--unit", "18", "Backup.syx"}, {"MPU_SIM=unit_device_id=0x11"}).exit_code, 0);
    const std::string syx = read_file(dir.file("Backup.syx"));
    const d10::SplitStream stream = d10::split_messages(d10::Bytes(syx.begin(), syx.end()));
    ASSERT_EQ(stream.messages.size(), 90u);
    for (const d10::FramedMessage& framed : stream.messages) {
        d10::Message message;
        ASSERT_EQ(d10::parse_message(framed.bytes.data(), framed.bytes.size(), message),
                  d10::ParseError::none);
        EXPECT_EQ(message.command, d10::DT1);
        EXPECT_EQ(message.device, 0x11);
        EXPECT_EQ(message.address / 256, (message.address + message.data.size() - 1) / 256);
    }
    EXPECT_EQ(first_difference_from_factory(image_of(syx)), -1);
}

// An answer in several messages, or with real-time bytes inside it (active
// sensing on its own clock: the interface takes them out, and the gaps they
// leave break no answer), comes to the same file.
TEST(MemreadProgram, AnAnswerInSeveralMessagesOrWithRealTimeBytesIsTheSameFile) {
    TempDir dir;
    ASSERT_EQ(run_program(program_path("memgrab"), {"grabbed"}, {}, "", dir.path()).exit_code, 0);
    for (const char* settings :
         {"answer_part_bytes=100", "active_sensing,active_sensing_ms=20,sensing_inside"}) {
        SCOPED_TRACE(settings);
        std::remove(dir.file("BACKUP.INT").c_str());
        const ProgramRun run = memread(dir, {"backup"}, {std::string("MPU_SIM=") + settings});
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        EXPECT_EQ(read_file(dir.file("BACKUP.INT")), read_file(dir.file("GRABBED.INT")));
    }
}

// A .syx made from memory has one form: memread's of the synthesizer is
// memconv's of memgrab's dump of it, byte for byte.
TEST(MemreadProgram, ASyxOfTheMemoryIsMemconvsOfTheDump) {
    TempDir dir;
    ASSERT_EQ(run_program(program_path("memgrab"), {"grabbed"}, {}, "", dir.path()).exit_code, 0);
    ASSERT_EQ(
        run_program(program_path("memconv"), {"GRABBED.INT", "converted.syx"}, {}, "", dir.path())
            .exit_code,
        0);
    const ProgramRun run = memread(dir, {"read.syx"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(read_file(dir.file("read.syx")), read_file(dir.file("converted.syx")));
}

// A memread file restored into a fresh synthesizer gives one that memcomp
// finds equal to the file.
TEST(MemreadProgram, ABackupByRequestRestoresIntoAFreshSynthesizer) {
    TempDir dir;
    const std::string first = "MPU_PORT=sim:" + dir.file("first.state");
    // The first synthesizer holds a patch of its own, so that the restore
    // has something to change. memprep's read-back cannot pass an
    // interface as at power-on: it writes the first patch, then reports
    // MIDI error (1) with exit code 1.
    ASSERT_EQ(run_program(program_path("memprep"), {D10_SOURCE_DIR "/sets/demo.ptc", "g"},
                          {first, "MPU_SIM=interface_power_on"}, "", dir.path())
                  .exit_code,
              1);
    ASSERT_EQ(memread(dir, {"backup"}, {first}).exit_code, 0);

    const std::string fresh = "MPU_PORT=sim:" + dir.file("fresh.state");
    const ProgramRun before =
        run_program(program_path("memcomp"), {"BACKUP.INT"}, {fresh}, "", dir.path());
    EXPECT_EQ(before.exit_code, 1) << before.out;
    ASSERT_EQ(run_program(program_path("memput"), {"backup"}, {fresh}, " ", dir.path()).exit_code,
              0);
    const ProgramRun after =
        run_program(program_path("memcomp"), {"BACKUP.INT"}, {fresh}, "", dir.path());
    EXPECT_EQ(after.exit_code, 0) << after.out;
}

TEST(MemreadProgram, VerifyProvesTheFileThatOneReadingGetsWrong) {
    TempDir dir;
    // The first answer has a byte changed under a right checksum: a blind
    // fault that no single reading can see.
    const std::string fault = "MPU_SIM=answer_change=1";
    ASSERT_EQ(memread(dir, {"once"}, {fault}).exit_code, 0);
    EXPECT_EQ(first_difference_from_factory(image_of(read_file(dir.file("ONCE.INT")))),
              static_cast<std::int32_t>(d10::SYSTEM_AREA.start));

    const ProgramRun run = memread(dir, {"--verify", "twice"}, {fault});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(first_difference_from_factory(image_of(read_file(dir.file("TWICE.INT")))), -1);
    EXPECT_NE(run.out.find("  two readings of the request for 10 00 00 (50 bytes) differed; "
                           "settled by reading it again\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("system area              10 00 00     50 bytes read again, 1 "
                           "request, equal (1 settled)\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(", every byte read twice alike.\n"), std::string::npos);
}

// The overwrite question is memgrab's; a backup that fails leaves the older
// one as it was, and no file beside it.
TEST(MemreadProgram, AnOlderBackupIsKeptUnlessAWholeNewOneReplacesIt) {
    TempDir dir;
    write_file(dir.file("BACKUP.INT"), "older");
    struct Case {
        const char* what;
        std::vector<std::string> env;
        std::string keys;
        int exit_code;
        const char* content;  // of BACKUP.INT afterwards; nullptr: a new backup
    };
    const Case cases[] = {
        {"answered N", {}, "n", 0, "older"},
        {"the end of the input", {}, "", 0, "older"},
        {"no answer from the synthesizer", {"MPU_SIM=answer_silent"}, "y", 1, "older"},
        {"one request unanswered", {"MPU_SIM=silent_address=070200"}, "y", 1, "older"},
        {"answered Y", {}, "xy", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun run = memread(dir, {"backup"}, c.env, c.keys);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        EXPECT_EQ(run.out.rfind("BACKUP.INT exists. Overwrite it (Y/N)? ", 0), 0u) << run.out;
        if (c.content != nullptr) {
            EXPECT_EQ(read_file(dir.file("BACKUP.INT")), c.content);
        } else {
            EXPECT_EQ(first_difference_from_factory(image_of(read_file(dir.file("BACKUP.INT")))),
                      -1);
        }
        EXPECT_EQ(directory_names(dir), std::vector<std::string>{"BACKUP.INT"});
        if (c.exit_code == 1) {
            EXPECT_NE(run.err.find("memread: \"BACKUP.INT\" not written: "), std::string::npos)
                << run.err;
        }
        // The bytes of a request not read are not counted as read (memcomp
        // says 4608 bytes compared of the same reading).
        if (std::string(c.what) == "one request unanswered") {
            EXPECT_NE(run.out.find("patch memory             07 00 00   4608 bytes read, 19 "
                                   "requests, 1 not read\n"),
                      std::string::npos)
                << run.out;
        }
    }
}

TEST(MemreadProgram, ANameOrFileItMayNotWriteIsRefusedBeforeTheInterface) {
    TempDir dir;
    write_file(dir.file("LOCKED.INT"), "older");
    chmod(dir.file("LOCKED.INT").c_str(), 0444);
    std::filesystem::create_directory(dir.file("SUB.INT"));
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const Case cases[] = {
        {{"locked"}, "memread: cannot write \"LOCKED.INT\": Permission denied"},
        {{"sub"}, "memread: cannot write \"SUB.INT\": Is a directory"},
        {{"backup.txt"}, "memread: \"backup.txt\": a dump file's name has no extension or ends"},
        {{"no/such/dir/x.syx"}, "memread: cannot write in \"no/such/dir\": No such file"},
        {{}, "memread: no file named"},
        {{"--unit", "40", "x"}, "memread: bad unit number \"40\": a unit is 17 to 32"},
        {{"--fast", "x"}, "memread: unknown option \"--fast\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const ProgramRun run = memread(dir, c.args, {}, "y");
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
        EXPECT_EQ(run.err.find("MIDI interface"), std::string::npos) << run.err;
    }
    EXPECT_EQ(read_file(dir.file("LOCKED.INT")), "older");
    EXPECT_EQ(directory_names(dir), (std::vector<std::string>{"LOCKED.INT", "SUB.INT"}));
}

// --json: what was written as one object on standard output, also when
// nothing was.
TEST(MemreadProgram, JsonSaysWhatWasWritten) {
    TempDir dir;
    const ProgramRun run = memread(dir, {"--json", "--verify", "backup.syx"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const nlohmann::json result = nlohmann::json::parse(run.out);
    EXPECT_EQ(result["file"], "backup.syx");
    EXPECT_EQ(result["written"], true);
    EXPECT_EQ(result["verified"], true);
    EXPECT_EQ(result["bytes"].get<std::size_t>(), read_file(dir.file("backup.syx")).size());
    EXPECT_EQ(result["unread_requests"], 0);

    const ProgramRun silent =
        memread(dir, {"--json", "other.syx"}, {"MPU_SIM=unit_device_id=0x11"});
    EXPECT_EQ(silent.exit_code, 1);
    const nlohmann::json unread = nlohmann::json::parse(silent.out);
    EXPECT_EQ(unread["written"], false);
    EXPECT_EQ(unread["unread_requests"], 1);

    // The question over an existing file, and the key pressed, go to
    // standard error: standard output holds the JSON alone, either answer.
    for (const char* keys : {"y", "n"}) {
        SCOPED_TRACE(keys);
        const ProgramRun again = memread(dir, {"--json", "backup.syx"}, {}, keys);
        EXPECT_EQ(again.exit_code, 0) << again.err;
        EXPECT_NE(
            again.err.find("backup.syx exists. Overwrite it (Y/N)? " + std::string(keys) + "\n"),
            std::string::npos)
            << again.err;
        const nlohmann::json answer = nlohmann::json::parse(again.out);
        EXPECT_EQ(answer["written"], keys[0] == 'y');
    }
}

// A D-20 answers for its own areas (rhythm patterns, rhythm track,
// sequencer header), which once were left out with exit 0: memread reads
// them too and writes a D-20's dump, which the independent peer's check
// finds exact; from a D-10 the dump stays a D-10's.
TEST(MemreadAgainstThePeer, AD20sOwnAreasAreReadWhenItAnswersForThem) {
    if (!bank_fixtures::have_python()) GTEST_SKIP() << "no " << bank_fixtures::PYTHON;
    const std::string peer_script = D10_SOURCE_DIR "/tests/peer/d10peer.py";
    const struct {
        bool d20;
        std::size_t bytes;
    } cases[] = {{true, 43659}, {false, 23581}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.d20 ? "D-20" : "D-10");
        TempDir dir;
        std::vector<std::string> args = {peer_script, "--state", dir.file("peer.json"),
                                         "--init",    "pattern", "--fast"};
        if (c.d20) args.push_back("--d20");
        support::ChildProcess peer(bank_fixtures::PYTHON, args, support::program_environment({}),
                                   dir.path());
        const std::string port_line = peer.read_line(20);
        ASSERT_EQ(port_line.rfind("MPU_PORT=/dev/pts/", 0), 0u) << port_line << peer.err();
        const ProgramRun run =
            run_program(program_path("memread"), {"READ.INT"}, {port_line}, "", dir.path(), 240);
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        peer.signal(SIGTERM);
        ASSERT_TRUE(peer.wait(20));
        EXPECT_EQ(read_file(dir.file("READ.INT")).size(), c.bytes);
        std::vector<std::string> check = {peer_script, "check-int", dir.file("READ.INT"), "--state",
                                          dir.file("peer.json")};
        if (c.d20) check.push_back("--d20");
        const ProgramRun checked = run_program(bank_fixtures::PYTHON, check, {}, "", dir.path());
        EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
        EXPECT_NE(checked.out.find("\nEXACT\n"), std::string::npos) << checked.out;
    }
}

}  // namespace
