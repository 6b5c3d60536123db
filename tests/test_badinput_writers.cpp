// The programs that write a file (memgrab, memread, memconv, memedit) by
// one rule: the file is held from the start to the end of a run, a name
// that is a symbolic link is written through to its target, a file its user
// may not write is refused, and a replaced file keeps its owner and group.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

struct Writer {
    const char* program;
    std::vector<std::string> args;  // the output named last
};

// Each writer on the name `out`, with SRC.INT, a whole dump, for memconv.
const Writer WRITERS[] = {
    {"memgrab", {}},
    {"memread", {}},
    {"memconv", {"--force", "SRC.INT"}},
};

ProgramRun run_writer(const Writer& writer, const std::string& out, const TempDir& dir) {
    std::vector<std::string> args = writer.args;
    args.push_back(out);
    return run_program(program_path(writer.program), args, {"LANG=C.UTF-8", "LANGUAGE=en"}, "y",
                       dir.path());
}

void make_source(const TempDir& dir) {
    const ProgramRun run = run_program(program_path("memgrab"), {"src"}, {}, "", dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
}

TEST(FileWriters, ASecondWriterOfTheSameFileIsRefusedAtItsStartInOneLine) {
    TempDir dir;
    make_source(dir);
    for (const Writer& writer : WRITERS) {
        SCOPED_TRACE(writer.program);
        write_file(dir.file("G.INT"), "the first run's backup");
        // The first run holds G.INT: its partial file is locked.
        write_file(dir.file("G.INT.partial"), "what the first run has received");
        const int held = open(dir.file("G.INT.partial").c_str(), O_WRONLY);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX), 0);

        const ProgramRun run = run_writer(writer, "G.INT", dir);
        close(held);
        EXPECT_EQ(run.exit_code, 1);
        // No question, no instruction, no note of the interface: one line.
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("being written by another program"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("G.INT.partial"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        // The first run's files are as it left them.
        EXPECT_EQ(read_file(dir.file("G.INT")), "the first run's backup");
        EXPECT_EQ(read_file(dir.file("G.INT.partial")), "what the first run has received");
        unlink(dir.file("G.INT.partial").c_str());
    }
}

TEST(FileWriters, ANameThatIsALinkIsWrittenThroughToItsTargetWithItsPermissions) {
    TempDir dir;
    make_source(dir);
    const std::string whole = read_file(dir.file("SRC.INT"));
    ASSERT_EQ(mkdir(dir.file("store").c_str(), 0755), 0);
    ASSERT_EQ(symlink("store/KEPT.INT", dir.file("LINK.INT").c_str()), 0);
    for (const Writer& writer : WRITERS) {
        SCOPED_TRACE(writer.program);
        write_file(dir.file("store/KEPT.INT"), "older");
        ASSERT_EQ(chmod(dir.file("store/KEPT.INT").c_str(), 0640), 0);

        const ProgramRun run = run_writer(writer, "LINK.INT", dir);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        struct stat info;
        ASSERT_EQ(lstat(dir.file("LINK.INT").c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));
        EXPECT_EQ(read_file(dir.file("store/KEPT.INT")), whole);
        ASSERT_EQ(stat(dir.file("store/KEPT.INT").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0640u);
        EXPECT_NE(access(dir.file("store/KEPT.INT.partial").c_str(), F_OK), 0);
        EXPECT_NE(access(dir.file("LINK.INT.partial").c_str(), F_OK), 0);
    }
}

// Every program that replaces a file, memedit among them, which reads the
// file it replaces: the words before and after the name.
struct Replacer {
    const char* program;
    std::vector<std::string> before, after;
    bool reads_it;  // the old file must be a bank
};
const Replacer REPLACERS[] = {
    {"memgrab", {}, {}, false},
    {"memread", {}, {}, false},
    {"memconv", {"--force", "SRC.INT"}, {}, false},
    {"memedit", {}, {"system master tune=442.0"}, true},
};

ProgramRun run_replacer(const Replacer& replacer, const std::string& name, const TempDir& dir) {
    std::vector<std::string> args = replacer.before;
    args.push_back(name);
    args.insert(args.end(), replacer.after.begin(), replacer.after.end());
    return run_program(program_path(replacer.program), args, {"LANG=C.UTF-8", "LANGUAGE=en"}, "y",
                       dir.path());
}

TEST(FileWriters, AFileItsUserMayNotWriteIsRefusedInOneLineWhateverTheDirectoryAllows) {
    // Read-only, in a directory the user may write: once memconv --force and
    // memedit replaced it, as rename lets them. No one may write it, so the
    // superuser is refused too. memgrab refuses it on its designed screen.
    TempDir dir;
    make_source(dir);
    const std::string whole = read_file(dir.file("SRC.INT"));
    for (const Replacer& replacer : REPLACERS) {
        if (std::string(replacer.program) == "memgrab") continue;
        SCOPED_TRACE(replacer.program);
        const std::string name = dir.file("R.INT");
        write_file(name, whole);
        ASSERT_EQ(chmod(name.c_str(), 0444), 0);
        const ProgramRun run = run_replacer(replacer, "R.INT", dir);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find("R.INT"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Permission denied"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_EQ(read_file(name), whole);
        struct stat info;
        ASSERT_EQ(stat(name.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0444u);
        EXPECT_NE(access(dir.file("R.INT.partial").c_str(), F_OK), 0);
        chmod(name.c_str(), 0644);
        unlink(name.c_str());
    }
}

TEST(FileWriters, AReplacedFileKeepsItsOwnerGroupAndModeAndAHardLinkKeepsTheOldData) {
    // As sed -i does: the name gets the new file, with the old one's owner,
    // group and mode; another name of the old file (a hard link) keeps
    // what it held.
    if (geteuid() != 0) GTEST_SKIP() << "only the superuser may give a file to another user";
    TempDir dir;
    make_source(dir);
    const std::string whole = read_file(dir.file("SRC.INT"));
    for (const Replacer& replacer : REPLACERS) {
        SCOPED_TRACE(replacer.program);
        const std::string name = dir.file("O.INT"), other = dir.file("OTHER.INT");
        const std::string old = replacer.reads_it ? whole : "older";
        write_file(name, old);
        ASSERT_EQ(chown(name.c_str(), 1234, 1234), 0);
        ASSERT_EQ(chmod(name.c_str(), 0600), 0);
        ASSERT_EQ(link(name.c_str(), other.c_str()), 0);

        const ProgramRun run = run_replacer(replacer, "O.INT", dir);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        struct stat info;
        ASSERT_EQ(stat(name.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 1234u);
        EXPECT_EQ(info.st_gid, 1234u);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(info.st_nlink, 1u);
        EXPECT_NE(read_file(name), old);
        EXPECT_EQ(read_file(other), old);
        unlink(name.c_str());
        unlink(other.c_str());
    }
}

}  // namespace
