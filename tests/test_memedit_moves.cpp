// memedit's moves as an owner makes them: on every kind of bank file the
// records a diff of before and after names are exactly those the moves
// name; --output writes the kind asked for and leaves FILE alone; a dry run
// lists the same and writes nothing; the result loads into the simulated
// D-10 and verifies.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bank_fixtures.h"
#include "banks/json.h"

namespace {

using namespace bank_fixtures;

ProgramRun memedit(const std::vector<std::string>& args, const std::string& cwd = "") {
    return run_program(program_path("memedit"), args, {"LC_ALL=C.UTF-8"}, "", cwd);
}

// The records memedit's lines say it wrote: "patch A-21 <- ...", "patch A-21
// lower tone: i06 -> i12" (a tone played where it was, "tone i12 = ...",
// writes nothing).
std::set<std::string> written(const std::string& out) {
    std::set<std::string> records;
    std::size_t at = 0;
    while (at < out.size()) {
        const std::string line = out.substr(at, out.find('\n', at) - at);
        at += line.size() + 1;
        const std::size_t arrow = line.find(" <- ");
        const std::size_t second_space = line.find(' ', line.find(' ') + 1);
        if (arrow != std::string::npos)
            records.insert(line.substr(0, arrow));
        else if (line.find(" -> ") != std::string::npos && line.find(" = ") == std::string::npos)
            records.insert(line.substr(0, second_space));
    }
    return records;
}

// The records a diff of the two names, what only one holds among them.
std::set<std::string> differing(const std::string& a, const std::string& b) {
    const ProgramRun diff = memlist({"--diff", "--all", "--json", a, b});
    std::set<std::string> records;
    const banks::Json shown = banks::Json::parse(diff.out);
    for (const banks::Json& entry : shown["differences"])
        records.insert(entry["what"].get<std::string>());
    return records;
}

class MemeditMoves : public testing::Test {
  protected:
    void SetUp() override {
        backup = make_backup(dir);
        // Another bank: tones and a patch and timbre of its own that play
        // them.
        other = dir.file("OTHER.syx");
        ASSERT_EQ(memconv({backup, other}).exit_code, 0);
        const ProgramRun edit =
            memedit({other, "tone:i05 name=Other Five", "tone:i06 name=Other Six",
                     "tone:i06 partial 1 TVA level=11", "patch:A-11 lower tone=i06",
                     "patch:A-11 upper tone=i05", "patch:A-11 name=Taken", "timbre:A-11 tone=i05"});
        ASSERT_EQ(edit.exit_code, 0) << edit.err;
    }
    TempDir dir;
    std::string backup, other;
};

TEST_F(MemeditMoves, OnEveryKindOfFileADiffNamesExactlyTheRecordsMoved) {
    struct Case {
        const char* kind;
        std::vector<std::string> moves;
    };
    const std::string take_patch = "take OTHER.syx patch:A-11 to A-21";
    const std::string take_timbre = "take OTHER.syx timbre:A-11 to A-12";
    const Case cases[] = {
        {"INT", {take_patch, "swap patches:A-31..A-32 with B-31", "move tone:i01 to i03"}},
        {"syx", {take_timbre, "copy patches:A-41..A-48 to B-41"}},
        {"mid", {take_patch, take_timbre}},
        {"d10", {"move patches:A-11..A-12 to A-17", take_patch}},
        {"json", {"swap tone:i10 with i20", take_timbre}},
        {"tmb", {take_timbre, "swap timbre:A-21 with B-21"}},
        {"ptc", {take_patch, "copy patch:A-11 to B-88"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string before = dir.file(std::string("BEFORE.") + c.kind);
        const std::string after = dir.file(std::string("AFTER.") + c.kind);
        ASSERT_EQ(memconv({backup, before}).exit_code, 0);
        write_file(after, read_file(before));
        std::vector<std::string> args = {after};
        args.insert(args.end(), c.moves.begin(), c.moves.end());
        const ProgramRun dry = memedit(
            [&] {
                std::vector<std::string> with = args;
                with.insert(with.begin(), "--dry-run");
                return with;
            }(),
            dir.path());
        ASSERT_EQ(dry.exit_code, 0) << dry.err;
        EXPECT_EQ(read_file(after), read_file(before));
        const ProgramRun run = memedit(args, dir.path());
        ASSERT_EQ(run.exit_code, 0) << run.err;
        // The dry run listed what the run did.
        EXPECT_EQ(dry.out.substr(0, dry.out.rfind(after)), run.out.substr(0, run.out.rfind(after)));
        const std::set<std::string> moved = written(run.out);
        EXPECT_FALSE(moved.empty()) << run.out;
        std::set<std::string> shown = differing(before, after);
        // A set numbers its tones anew: a tone it gains is one only in B.
        EXPECT_EQ(shown, moved) << run.out;
    }
}

TEST_F(MemeditMoves, OutputWritesTheKindAskedForAndTheResultLoadsAndVerifies) {
    // Patches from one bank, the tones of another, into a new .mid.
    const std::string backup_bytes = read_file(backup);
    const std::string made = dir.file("NEW.mid");
    const ProgramRun run = memedit(
        {"--output", made, backup, "take OTHER.syx patch:A-11 to B-11 tones:i60,i61"}, dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("tone i60 <- OTHER.syx tone i06 \"Other Six \"\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("patch B-11 upper tone: i05 -> i61\n"), std::string::npos) << run.out;
    // The tones overwritten were played: memedit says by what.
    EXPECT_NE(run.err.find("memedit: tone i60 was played by "), std::string::npos) << run.err;
    EXPECT_EQ(memlist({made}).out.find("(.mid)") != std::string::npos, true);
    EXPECT_EQ(differing(backup, made),
              (std::set<std::string>{"patch B-11", "tone i60", "tone i61"}));
    // FILE as it was; an existing OUT is not replaced.
    EXPECT_EQ(read_file(backup), backup_bytes);
    const ProgramRun again = memedit({"-o", made, backup, "copy patch:A-11 to A-12"});
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(again.err, "memedit: " + made + ": exists; --output writes a new file\n");
    const ProgramRun load = run_program(program_path("memload"), {made},
                                        {"MPU_PORT=sim:" + dir.file("d10.state")}, "", dir.path());
    EXPECT_EQ(load.exit_code, 0) << load.out << load.err;
    const ProgramRun compare = run_program(
        program_path("memcomp"), {made}, {"MPU_PORT=sim:" + dir.file("d10.state")}, "", dir.path());
    EXPECT_EQ(compare.exit_code, 0) << compare.out << compare.err;
}

TEST_F(MemeditMoves, RefusedMovesLeaveTheFileAsItWas) {
    struct Case {
        std::string file, move, error;
    };
    const Case cases[] = {
        {"B1.INT", "take MISSING.syx patch:A-11", "memedit: MISSING.syx: "},
        {"B.tmb", "take OTHER.syx patch:A-11 to A-21",
         "memedit: \"take OTHER.syx patch:A-11 to A-21\": B.tmb holds no patch memory (a set file "
         "holds tones and timbres or patches)\n"},
        {"B2.INT", "copy patch:A-11 to i05", "memedit: \"i05\" is no record of patch memory\n"},
        {"B3.INT", "move patches:A-11..A-18 to B-82",
         "memedit: \"move patches:A-11..A-18 to B-82\": 8 records from B-82 run past the end of "
         "patch memory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.move);
        const std::string file = dir.file(c.file);
        ASSERT_EQ(memconv({backup, file}).exit_code, 0);
        const std::string before = read_file(file);
        const ProgramRun run = memedit({c.file, "copy tone:i01 to i02", c.move}, dir.path());
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
        EXPECT_EQ(read_file(file), before);
    }
}

}  // namespace
