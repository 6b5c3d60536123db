// memedit as a user runs it: a table of settings of every kind of
// parameter applied and read back by memlist --record, a diff that names
// exactly the changed parameters, each kind of file written back in its
// own kind, and the refusals.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bank_fixtures.h"
#include "banks/json.h"
#include "d10/bank.h"
#include "d10/memory_map.h"
#include "d10/set_file.h"

namespace {

using namespace bank_fixtures;

ProgramRun memedit(const std::vector<std::string>& args) {
    return run_program(program_path("memedit"), args, {"LC_ALL=C.UTF-8"}, "");
}

class Memedit : public testing::Test {
  protected:
    void SetUp() override { backup = make_backup(dir); }
    TempDir dir;
    std::string backup;
};

struct Setting {
    const char* record;  // as memlist --record shows it
    const char* what;    // as memedit takes it
    const char* parameter;
    const char* value;
};

// Each kind of parameter: note names, signed values, lists, names, tones,
// partial mute flags, a PCM wave by name, a panpot, the master tune.
const Setting settings[] = {
    {"patch A-11", "patch:A-11", "reverb type", "Plate"},
    {"patch A-11", "patch:A-11", "split point", "C#5"},
    {"patch A-11", "patch:A-11", "lower key shift", "-12"},
    {"patch A-11", "patch:A-11", "upper tone", "b53"},
    {"patch A-11", "patch:A-11", "name", "\"Edited Patch    \""},
    {"tone i05", "tone:i05", "name", "\"Soft Pad  \""},
    {"tone i05", "tone:i05", "partial mute", "1-3-"},
    {"tone i05", "tone:i05", "partial 1 WG pitch coarse", "G3"},
    {"tone i05", "tone:i05", "partial 2 WG pitch fine", "+25"},
    {"tone i05", "tone:i05", "partial 3 WG pitch keyfollow", "s2"},
    {"tone i05", "tone:i05", "partial 4 TVF bias point", ">C4"},
    {"timbre B-23", "timbre:B-23", "assign mode", "POLY 1"},
    {"rhythm 60", "rhythm:C4", "tone", "r15"},
    {"rhythm 60", "rhythm:C4", "panpot", "L3"},
    {"system", "system", "master tune", "442.0 Hz"},
    {"system", "system", "MIDI channel rhythm", "OFF"},
};

std::string setting_text(const Setting& s) {
    std::string value = s.value;
    // A name is typed bare, as a user would.
    if (value.front() == '"') value = value.substr(1, value.find_last_not_of(" \""));
    return std::string(s.what) + " " + s.parameter + "=" + value;
}

TEST_F(Memedit, SettingsOfEveryKindReadBackAndADiffNamesExactlyThem) {
    const std::string edited = dir.file("EDITED.INT");
    write_file(edited, read_file(backup));
    std::vector<std::string> args = {edited};
    for (const Setting& s : settings) args.push_back(setting_text(s));
    const ProgramRun run = memedit(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("patch A-11 reverb type: "), std::string::npos) << run.out;
    EXPECT_NE(
        run.out.find(edited + ": " + std::to_string(read_file(backup).size()) + " bytes written\n"),
        std::string::npos)
        << run.out;

    const ProgramRun list =
        memlist({"--record", "patch:A-11,tone:i05,timbre:B-23,rhythm:C4,system", "--json", edited});
    ASSERT_EQ(list.exit_code, 0) << list.err;
    const banks::Json shown = banks::Json::parse(list.out);
    std::map<std::pair<std::string, std::string>, std::string> values;
    for (const banks::Json& record : shown["records"])
        for (const banks::Json& parameter : record["parameters"])
            values[{record["record"].get<std::string>(), parameter["name"].get<std::string>()}] =
                parameter["value"].get<std::string>();
    for (const Setting& s : settings)
        EXPECT_EQ((values[{s.record, s.parameter}]), s.value) << s.record << " " << s.parameter;

    // The diff of the two names the records and parameters changed, no
    // other.
    const ProgramRun diff = memlist({"--diff", "--json", backup, edited});
    EXPECT_EQ(diff.exit_code, 1);
    std::set<std::pair<std::string, std::string>> changed, expected;
    const banks::Json differences = banks::Json::parse(diff.out)["differences"];
    for (const banks::Json& entry : differences) {
        ASSERT_TRUE(entry.contains("parameters")) << entry.dump();
        for (const banks::Json& parameter : entry["parameters"])
            changed.insert(
                {entry["what"].get<std::string>(), parameter["name"].get<std::string>()});
    }
    for (const Setting& s : settings)
        expected.insert(
            {s.record == std::string("system") ? "system area" : s.record, s.parameter});
    EXPECT_EQ(changed, expected);
}

TEST_F(Memedit, EachKindOfFileIsWrittenBackInItsKindAsMemconvWritesIt) {
    const std::string setting = "patch:A-11 reverb type=Plate";
    const std::string edited = dir.file("EDITED.INT");
    write_file(edited, read_file(backup));
    ASSERT_EQ(memedit({edited, setting}).exit_code, 0);
    for (const char* kind : {"syx", "mid", "ptc", "d10", "json"}) {
        SCOPED_TRACE(kind);
        // The file before and after, and memconv's of the edited dump.
        const std::string file = dir.file(std::string("BACKUP.") + kind);
        const std::string expected = dir.file(std::string("EDITED.") + kind);
        ASSERT_EQ(memconv({backup, file}).exit_code, 0);
        ASSERT_EQ(memconv({edited, expected}).exit_code, 0);
        ASSERT_EQ(memedit({file, setting}).exit_code, 0);
        if (std::string(kind) == "ptc") {
            // The set's name is each input's own.
            EXPECT_EQ(read_file(file).substr(27), read_file(expected).substr(27));
        } else {
            EXPECT_EQ(read_file(file), read_file(expected));
        }
    }
}

TEST_F(Memedit, ASetKeepsEveryToneItHeldWhenNoRecordPlaysItAnyMore) {
    // Every timbre pointed away from the set's tones: the tones stay, each
    // at its number, as a later edit may point a timbre back at one.
    const std::string set = dir.file("SET.tmb");
    ASSERT_EQ(memconv({backup, set}).exit_code, 0);
    const std::string before = read_file(set);
    const ProgramRun edit = memedit({set, "timbre:A-11..B-88 tone=a01"});
    ASSERT_EQ(edit.exit_code, 0) << edit.err;
    const std::string after = read_file(set);
    ASSERT_EQ(after.size(), before.size());
    const std::size_t tones =
        before.size() -
        d10::TONE_RECORD_BYTES * static_cast<unsigned char>(before[d10::SET_TONE_COUNT_OFFSET]);
    EXPECT_EQ(after.substr(tones), before.substr(tones));
    const ProgramRun list = memlist({set});
    EXPECT_NE(list.out.find("    A-11  a01\n"), std::string::npos) << list.out;
}

TEST_F(Memedit, RolandsFactoryFileIsListedEditedDiffedAndLoaded) {
    // The owner's path: what patch A-11 of the factory .mid does, its
    // reverb changed, the two files by parameter, the edit loaded.
    std::string error;
    const d10::Bank bank = *d10::load_bank(backup, error);
    const std::string original = dir.file("D5__ORIG.MID"), edited = dir.file("EDITED.MID");
    write_file(original, roland_factory_mid(bank.image));
    write_file(edited, read_file(original));
    const ProgramRun record = memlist({"--record", "patch:A-11", original});
    ASSERT_EQ(record.exit_code, 0) << record.err;
    const std::size_t line = record.out.find("\n    reverb type ");
    ASSERT_NE(line, std::string::npos) << record.out;
    const std::string other = record.out.find("Plate", line) == line + 46 ? "Hall 1" : "Plate";
    const ProgramRun edit = memedit({edited, "patch:A-11 reverb type=" + other});
    ASSERT_EQ(edit.exit_code, 0) << edit.err;
    const ProgramRun diff = memlist({"--diff", original, edited});
    EXPECT_EQ(diff.exit_code, 1);
    EXPECT_NE(diff.out.find(":\n  reverb type: "), std::string::npos) << diff.out;
    EXPECT_NE(diff.out.find(" -> " + other + "\n1 difference\n"), std::string::npos) << diff.out;
    // The D-5's blocks outside the D-10's map stay in the file.
    EXPECT_NE(memlist({edited}).out.find("undocumented area of the D-5's factory file 0D 00 00"),
              std::string::npos);
    const ProgramRun load = run_program(program_path("memload"), {edited},
                                        {"MPU_PORT=sim:" + dir.file("d10.state")}, "", dir.path());
    EXPECT_EQ(load.exit_code, 0) << load.out << load.err;
}

TEST_F(Memedit, RefusalsSayWhatIsAllowedAndLeaveTheFileAsItWas) {
    struct Case {
        std::string setting;
        std::string error;
    };
    const Case cases[] = {
        {"patch:A-11 reverb tipe=Plate",
         "memedit: patch A-11: no parameter \"reverb tipe\" (nearest: reverb type, reverb time, "
         "reverb level)\n"},
        {"patch:A-11 lower key shift=+30",
         "memedit: patch A-11 lower key shift: \"+30\" is not allowed: -24 to +24\n"},
        {"tone:i05 name=A Name Too Long",
         "memedit: tone i05 name: \"A Name Too Long\" is not allowed: a name of at most 10 "
         "characters (ASCII), in quotes or bare\n"},
        {"patch:Z-11 reverb type=Plate", "memedit: patch:Z-11: "},
        {"patch:A-11 reverb type",
         "memedit: \"patch:A-11 reverb type\": a setting is RECORD "
         "NAME=VALUE ('patch:A-11 reverb type=Plate')\n"},
        {"patch-temporary key mode=DUAL",
         "memedit: patch-temporary: the file holds no such record whole\n"},
    };
    const std::string file = dir.file("EDIT.INT");
    write_file(file, read_file(backup));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // A good setting before the bad one is not written either.
        const ProgramRun run = memedit({file, "patch:A-12 reverb level=3", c.setting});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
        EXPECT_EQ(read_file(file), read_file(backup));
    }
    // --dry-run shows the change and writes nothing.
    const ProgramRun dry = memedit({"--dry-run", file, "system master tune=442.0"});
    EXPECT_EQ(dry.exit_code, 0) << dry.err;
    EXPECT_EQ(dry.out,
              "system master tune: 440.0 Hz -> 442.0 Hz\n" + file + ": not written (--dry-run)\n");
    EXPECT_EQ(read_file(file), read_file(backup));
    // A damaged message would be lost in the rewrite.
    std::string damaged = read_file(backup);
    damaged[100] ^= 0x01;
    write_file(file, damaged);
    const ProgramRun refused = memedit({file, "system master tune=442.0"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find(": a damaged message; a rewrite would drop it"), std::string::npos)
        << refused.err;
    EXPECT_EQ(read_file(file), damaged);
}

}  // namespace
