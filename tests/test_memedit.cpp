// memedit as a user runs it: a table of settings of every kind of
// parameter applied and read back by memlist --record, a diff that names
// exactly the changed parameters, each kind of file written back in its
// own kind, and the refusals.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Runs memedit with a fixed UTF-8 locale, so the messages compared below don't depend on the
// caller's environment. Tests that need other variables or a working directory call run_program
// themselves.
ProgramRun memedit(const std::vector<std::string>& args) {
    return run_program(program_path("memedit"), args, {"LC_ALL=C.UTF-8"}, "");
}

// googletest builds a new fixture for each test, so every test starts with its own directory and
// its own fresh backup. The tests edit copies and leave the file named by backup as it was,
// because they compare against it afterwards; an edit of backup itself would make those
// comparisons meaningless.
class Memedit : public testing::Test {
  protected:
    void SetUp() override { backup = make_backup(dir); }
    TempDir dir;
    std::string backup;
};

// One parameter to set, with the text expected when it is read back. Two spellings of the record
// are needed because input and output differ: memedit takes "rhythm:C4" where memlist shows
// "rhythm 60". The value is the exact text memlist shows, including the quotes and padding blanks
// of a name.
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

// Builds one memedit argument, such as "patch:A-11 reverb type=Plate". A quoted name loses its
// quotes and its padding: in "Edited Patch" with four blanks behind it, the last character that is
// neither blank nor quote is the h at index 12. As the opening quote takes index 0, 12 is also the
// length of the bare name, and the blank between the words stays.
std::string setting_text(const Setting& s) {
    std::string value = s.value;
    // A name is typed bare, as a user would.
    if (value.front() == '"') value = value.substr(1, value.find_last_not_of(" \""));
    return std::string(s.what) + " " + s.parameter + "=" + value;
}

// Checks the settings from two sides: the values read back, then the list of what changed. The
// first would miss a parameter changed by accident, the second a wrong value.
TEST_F(Memedit, SettingsOfEveryKindReadBackAndADiffNamesExactlyThem) {
    const std::string edited = dir.file("EDITED.INT");
    write_file(edited, read_file(backup));
    std::vector<std::string> args = {edited};
    // All settings go into a single run, so several of them change the same record: five for patch
    // A-11 and six for tone i05. A setting that started again from the record on disk would undo
    // the ones before it.
    for (const Setting& s : settings) args.push_back(setting_text(s));
    const ProgramRun run = memedit(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("patch A-11 reverb type: "), std::string::npos) << run.out;
    // The size expected is that of the untouched backup, as an edit replaces values and must not
    // change the length of the file.
    EXPECT_NE(
        run.out.find(edited + ": " + std::to_string(read_file(backup).size()) + " bytes written\n"),
        std::string::npos)
        << run.out;

    // The selector has to list each record that the settings table uses. A row added for another
    // record needs its record added here, or its value will be looked up in vain.
    const ProgramRun list =
        memlist({"--record", "patch:A-11,tone:i05,timbre:B-23,rhythm:C4,system", "--json", edited});
    ASSERT_EQ(list.exit_code, 0) << list.err;
    const banks::Json shown = banks::Json::parse(list.out);
    // Keyed by record and parameter together, since a parameter name alone is not unique: both
    // patch A-11 and tone i05 have a "name".
    std::map<std::pair<std::string, std::string>, std::string> values;
    for (const banks::Json& record : shown["records"])
        for (const banks::Json& parameter : record["parameters"])
            values[{record["record"].get<std::string>(), parameter["name"].get<std::string>()}] =
                parameter["value"].get<std::string>();
    // A parameter missing from the listing gives an empty string here, so it fails as a mismatch
    // with its record and name printed. The inner parentheses are needed because the preprocessor
    // would otherwise take the comma inside the braces as one between macro arguments.
    for (const Setting& s : settings)
        EXPECT_EQ((values[{s.record, s.parameter}]), s.value) << s.record << " " << s.parameter;

    // The diff of the two names the records and parameters changed, no
    // other.
    const ProgramRun diff = memlist({"--diff", "--json", backup, edited});
    // As with diff, exit code 1 reports that differences were found, which is the result wanted
    // here.
    EXPECT_EQ(diff.exit_code, 1);
    std::set<std::pair<std::string, std::string>> changed, expected;
    // Held in a variable of its own because the loop below takes references into it, and the
    // parsed document is a temporary that ends with this statement.
    const banks::Json differences = banks::Json::parse(diff.out)["differences"];
    for (const banks::Json& entry : differences) {
        // An entry without parameters would be a difference memlist could not put down to a named
        // parameter. None may occur, as the settings touch nothing but named ones.
        ASSERT_TRUE(entry.contains("parameters")) << entry.dump();
        for (const banks::Json& parameter : entry["parameters"])
            changed.insert(
                {entry["what"].get<std::string>(), parameter["name"].get<std::string>()});
    }
    // The diff calls the record "system area" where --record calls it "system", so that one name
    // is translated. The std::string makes this a comparison of text; two plain char pointers
    // would be compared by address.
    for (const Setting& s : settings)
        expected.insert(
            {s.record == std::string("system") ? "system area" : s.record, s.parameter});
    // Equal sets rule out both a missing change and an extra one. A row whose value the backup
    // already holds would also fail here, as it makes no difference to list; new rows need a value
    // that differs from the backup's.
    EXPECT_EQ(changed, expected);
}

// Reaches the same file by two routes: convert the backup and then edit it, or edit the dump and
// then convert it. If memedit writes a kind differently from memconv, the two results differ.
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
    // The range covers the timbres from A-11 to B-88 in one setting and gives them all tone a01,
    // so none of them refers to a tone carried in the set any more.
    const ProgramRun edit = memedit({set, "timbre:A-11..B-88 tone=a01"});
    ASSERT_EQ(edit.exit_code, 0) << edit.err;
    const std::string after = read_file(set);
    // Has to hold before the comparison below, which takes an offset worked out from the old file
    // and applies it to the new one.
    ASSERT_EQ(after.size(), before.size());
    // The tone records are the last thing in the file, so their start is the file size less the
    // count times the record size. The cast matters where char is signed: a count byte of 80H
    // would otherwise read as -128 and put the start beyond the end of the file.
    const std::size_t tones =
        before.size() -
        d10::TONE_RECORD_BYTES * static_cast<unsigned char>(before[d10::SET_TONE_COUNT_OFFSET]);
    EXPECT_EQ(after.substr(tones), before.substr(tones));
    // The listing confirms that the edit did take effect; unchanged tones alone would also be what
    // a run that did nothing leaves behind.
    const ProgramRun list = memlist({set});
    EXPECT_NE(list.out.find("    A-11  a01 (Acou Piano 1)\n"), std::string::npos) << list.out;
}

TEST_F(Memedit, RolandsFactoryFileIsListedEditedDiffedAndLoaded) {
    // The owner's path: what patch A-11 of the factory .mid does, its
    // reverb changed, the two files by parameter, the edit loaded.
    std::string error;
    const d10::Bank bank = *d10::load_bank(backup, error);
    const std::string original = dir.file("D5__ORIG.MID"), edited = dir.file("EDITED.MID");
    // The MIDI file is built from the image of the test's backup, so its patch A-11 is the
    // backup's. The edit goes to a second copy, and the original stays as the left side of the
    // diff.
    write_file(original, roland_factory_mid(bank.image));
    write_file(edited, read_file(original));
    const ProgramRun record = memlist({"--record", "patch:A-11", original});
    ASSERT_EQ(record.exit_code, 0) << record.err;
    // The leading newline and blanks tie the match to the start of a parameter line, so that the
    // words "reverb type" elsewhere in the output are not taken for it.
    const std::size_t line = record.out.find("\n    reverb type ");
    ASSERT_NE(line, std::string::npos) << record.out;
    // Picks a value the patch does not have yet, so that the edit is a real change: "Hall 1" if it
    // is on Plate, otherwise "Plate". The value is expected 46 characters after the newline that
    // begins the match, so this number has to follow any change to memlist's column layout.
    const std::string other = record.out.find("Plate", line) == line + 46 ? "Hall 1" : "Plate";
    const ProgramRun edit = memedit({edited, "patch:A-11 reverb type=" + other});
    ASSERT_EQ(edit.exit_code, 0) << edit.err;
    const ProgramRun diff = memlist({"--diff", "--verbose", original, edited});
    EXPECT_EQ(diff.exit_code, 1);
    EXPECT_NE(diff.out.find("patches: 1 record differs\n"), std::string::npos) << diff.out;
    // One byte, although the edit also changes a checksum in the file: the diff compares the
    // records' contents, not the messages that carry them.
    EXPECT_NE(diff.out.find(", 1 byte differs\n  reverb type: "), std::string::npos) << diff.out;
    EXPECT_NE(diff.out.find(" -> " + other + "\n1 difference\n"), std::string::npos) << diff.out;
    // The D-5's blocks outside the D-10's map stay in the file.
    EXPECT_NE(memlist({edited}).out.find("undocumented area of the D-5's factory file 0D 00 00"),
              std::string::npos);
    // MPU_PORT selects a sim: port with its state file in the test's directory, so the edited file
    // goes through memload itself without a real port.
    const ProgramRun load = run_program(program_path("memload"), {edited},
                                        {"MPU_PORT=sim:" + dir.file("d10.state")}, "", dir.path());
    EXPECT_EQ(load.exit_code, 0) << load.out << load.err;
}

TEST_F(Memedit, RefusalsSayWhatIsAllowedAndLeaveTheFileAsItWas) {
    // The error is the beginning of what memedit must print, not necessarily the whole of it. Some
    // cases give the full text and others stop after the part that matters, as with "memedit:
    // patch:Z-11: ".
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
        // An area without its records would change every one of them.
        {"patch reverb type=Plate",
         "memedit: patch: \"patch\" alone would name all 128 records of patch memory: name one "
         "(patch:A-11), a range (patch:A-11..B-88) or all of them (patch:all)\n"},
        {"tones name=X",
         "memedit: tones: \"tones\" alone would name all 64 records of tone memory: name one "
         "(tones:i01), a range (tones:i01..i64) or all of them (tones:all)\n"},
        {"patch:A-11,timbres reverb type=Plate", "memedit: patch:A-11,timbres: \"timbres\" alone "},
    };
    // The same file serves all the cases and is not rewritten between them, so each case relies on
    // the one before having left it alone. The comparison at the end of the loop checks that every
    // time.
    const std::string file = dir.file("EDIT.INT");
    write_file(file, read_file(backup));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // A good setting before the bad one is not written either.
        const ProgramRun run = memedit({file, "patch:A-12 reverb level=3", c.setting});
        EXPECT_EQ(run.exit_code, 1);
        // rfind with position 0 can match nowhere but at the start, which makes this a test for a
        // prefix. The other tests use the same idiom.
        EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
        EXPECT_EQ(read_file(file), read_file(backup));
    }
    // --dry-run shows the change and writes nothing.
    const ProgramRun dry = memedit({"--dry-run", file, "system master tune=442.0"});
    EXPECT_EQ(dry.exit_code, 0) << dry.err;
    EXPECT_EQ(dry.out, "system master tune: 440.0 Hz -> 442.0 Hz\n" + file +
                           ": 1 record changed\n" + file + ": not written (--dry-run)\n");
    EXPECT_EQ(read_file(file), read_file(backup));
}

// Entries that begin with a dot are left out, which drops "." and "..". The order is whatever
// readdir gives, so the caller puts the names into a set before comparing.
std::vector<std::string> names_in(const std::string& directory) {
    std::vector<std::string> names;
    DIR* listing = opendir(directory.c_str());
    // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and can't
    // be used in a function that returns one. The explicit return below takes over that part.
    EXPECT_NE(listing, nullptr);
    if (listing == nullptr) return names;
    while (const dirent* entry = readdir(listing))
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(listing);
    return names;
}

// The bytes at which two files of one size differ.
std::size_t bytes_differing(const std::string& a, const std::string& b) {
    // A difference in size is recorded as a failure, but the count still goes on over the length
    // both have, so the caller gets a number either way.
    EXPECT_EQ(a.size(), b.size());
    std::size_t count = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) count += a[i] != b[i];
    return count;
}

// Reads one parameter through memlist and returns its text as shown, or an empty string if the
// record or the parameter is not listed. The exit code is deliberately left to the caller's other
// checks.
std::string value_shown(const std::string& file, const std::string& record,
                        const std::string& name) {
    // A file with problems (bytes outside messages, a damaged one) gives 1.
    const ProgramRun list = memlist({"--record", record, "--json", file});
    EXPECT_NE(list.out, "") << list.err;
    const banks::Json listed = banks::Json::parse(list.out);
    for (const banks::Json& shown : listed["records"])
        for (const banks::Json& parameter : shown["parameters"])
            if (parameter["name"].get<std::string>() == name)
                return parameter["value"].get<std::string>();
    return "";
}

TEST_F(Memedit, AnEditChangesTheValuesByteAndItsChecksumAndKeepsEveryOtherByteOfTheFile) {
    // What a file holds besides the D-10's data, which a rewrite once
    // dropped or changed: each case's file edited, then compared byte by
    // byte with what it was: one byte of the value and one of the checksum
    // for each message that holds the value, nothing else.
    const std::string dump = read_file(backup);
    const std::string syx_file = dir.file("BACKUP.syx");
    ASSERT_EQ(memconv({backup, syx_file}).exit_code, 0);
    // The converted file is split into its messages so that other bytes can be put between and
    // inside them while the messages themselves stay valid.
    const std::vector<d10::Bytes> messages = messages_of(read_file(syx_file));
    std::string hostile = "\xF0\x43\x10\x4C\x00\x00\x7E\x00\xF7";  // another maker's
    std::string units;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        std::string message = text_of(messages[i]);
        if (i == 0) message.insert(3, "\xFE");  // active sensing inside, as MIDI allows
        hostile += message + (i % 2 ? "\x01\x02" : "\x90\x3C\x64");  // stray, a note-on
        // Taken afresh from the list, as the first message may by now carry the extra byte that
        // was put in for the other file.
        message = text_of(messages[i]);
        // Every second message gets the other device ID. The checksum needs no change, as Roland's
        // covers the address and data and not the device ID, so these messages are still valid.
        if (i % 2) message[2] = 0x11;  // device ID 11H: unit 18
        units += message;
    }
    hostile += "saved by hand\r\n";
    std::string damaged = dump;
    damaged[100] ^= 0x01;  // a wrong checksum in the system area's message
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += dump;
    // copies scales the number of bytes expected to change: with ten dumps joined, patch A-11 is
    // there ten times and each of its messages has to be edited.
    struct Case {
        const char* what;
        const char* name;
        std::string file;
        std::size_t copies;  // messages that hold patch A-11
    };
    const Case cases[] = {
        {"another maker's message, active sensing, stray bytes, note-ons, text behind",
         "HOSTILE.syx", hostile, 1},
        {"messages for units 17 and 18 (device 10H and 11H)", "UNITS.syx", units, 1},
        {"text behind the EOD", "TEXT.INT", dump + "memgrab of the studio unit\r\n\x1A", 1},
        {"a damaged message of another record", "DAMAGED.INT", damaged, 1},
        {"ten dumps joined", "TEN.INT", ten, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.file(c.name);
        write_file(file, c.file);
        const ProgramRun run = memedit({file, "patch:A-11 reverb type=Plate"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        // A refused edit leaves nothing to compare, so the remaining checks are passed over and
        // the next case still runs.
        if (run.exit_code != 0) continue;
        EXPECT_NE(run.out.find(" -> Plate\n"), std::string::npos) << run.out;
        const std::string edited = read_file(file);
        // Two bytes for each message: 2 in a single dump, 20 in ten joined ones. The count is
        // exact because the checksum is a sum modulo 128, so changing one 7-bit data byte by any
        // amount changes the checksum too.
        EXPECT_EQ(bytes_differing(c.file, edited), 2 * c.copies);
        EXPECT_EQ(value_shown(file, "patch:A-11", "reverb type"), "Plate");
    }
}

TEST_F(Memedit, AMidiFileKeepsItsTracksEventsAndTimingAsMidoAndMidicsvReadThem) {
    if (!have_mido()) GTEST_SKIP() << "python3-mido is not installed";
    // Format 1 as a sequencer writes it: two tracks, 96 ticks a quarter, a
    // track name, text, a tempo, notes, and DT1s at ticks 0 and 543.
    std::string error;
    const d10::Bank bank = *d10::load_bank(backup, error);
    // Reads the first record of an area out of the image, wraps it in a DT1 and returns it as hex
    // digits for the Python script's command line.
    auto record_dt1 = [&](const d10::Area& area) {
        d10::Bytes data;
        for (std::uint32_t i = 0; i < area.record_bytes; ++i)
            data.push_back(bank.image.read(area.start + i));
        const d10::Bytes message = d10::dt1(0x10, area.start, data.data(), data.size());
        std::string hex;
        // Starts at 1 and stops one short of the end to leave out F0 and F7, which mido adds to a
        // sysex message itself. The two-digit format keeps the leading zero that bytes.fromhex
        // needs: 5 must become "05".
        for (std::size_t i = 1; i + 1 < message.size(); ++i) {
            char two[4];
            std::snprintf(two, sizeof two, "%02x", message[i]);
            hex += two;
        }
        return hex;
    };
    // With python -c, sys.argv[0] is "-c", so argv[1] is the file to write, argv[2] the patch
    // message and argv[3] the system message. The times are deltas: the second message falls at 96
    // + 400 + 47 = 543 ticks.
    const std::string make =
        "import mido, sys\n"
        "f = mido.MidiFile(type=1, ticks_per_beat=96)\n"
        "t0 = mido.MidiTrack([mido.MetaMessage('track_name', name='Bank', time=0),\n"
        "    mido.MetaMessage('text', text='patch A-11 for the gig', time=0),\n"
        "    mido.MetaMessage('set_tempo', tempo=600000, time=0),\n"
        "    mido.Message('sysex', data=bytes.fromhex(sys.argv[2]), time=0)])\n"
        "t1 = mido.MidiTrack([mido.Message('note_on', note=60, velocity=90, time=96),\n"
        "    mido.Message('note_off', note=60, velocity=0, time=400),\n"
        "    mido.Message('sysex', data=bytes.fromhex(sys.argv[3]), time=47),\n"
        "    mido.Message('control_change', control=7, value=100, time=12)])\n"
        "f.tracks += [t0, t1]\n"
        "f.save(sys.argv[1])\n";
    const std::string mid = dir.file("SONG.mid");
    const ProgramRun made = run_program(
        PYTHON, {"-c", make, mid, record_dt1(d10::PATCH_MEMORY), record_dt1(d10::SYSTEM_AREA)}, {},
        "");
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const std::string before = read_file(mid);
    const ProgramRun run =
        memedit({mid, "patch:A-11 reverb type=Plate", "system master tune=442.0"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Two messages are edited, each by one value byte and its checksum, which makes four. Track
    // lengths, delta times and the other events must not add to that.
    EXPECT_EQ(bytes_differing(before, read_file(mid)), 4u);
    EXPECT_EQ(value_shown(mid, "patch:A-11", "reverb type"), "Plate");
    EXPECT_EQ(value_shown(mid, "system", "master tune"), "442.0 Hz");

    // Every event of the two, by mido: the same but for the two messages' data.
    const std::string events =
        "import mido, sys\n"
        "f = mido.MidiFile(sys.argv[1])\n"
        "print(f.type, f.ticks_per_beat, len(f.tracks))\n"
        "for n, t in enumerate(f.tracks):\n"
        "    tick = 0\n"
        "    for m in t:\n"
        "        tick += m.time\n"
        "        print(n, tick, m.type if m.type == 'sysex' else m)\n";
    const std::string original = dir.file("ORIGINAL.mid");
    write_file(original, before);
    const ProgramRun was = run_program(PYTHON, {"-c", events, original}, {}, "");
    const ProgramRun is = run_program(PYTHON, {"-c", events, mid}, {}, "");
    ASSERT_EQ(is.exit_code, 0) << is.err;
    EXPECT_EQ(is.out, was.out);
    // Format 1, 96 ticks a quarter and two tracks, checked literally so that two equally wrong
    // outputs can't pass as equal.
    EXPECT_EQ(is.out.rfind("1 96 2\n", 0), 0u) << is.out;
    EXPECT_NE(is.out.find("1 543 sysex\n"), std::string::npos) << is.out;
    EXPECT_NE(is.out.find("note_on channel=0 note=60 velocity=90"), std::string::npos) << is.out;
    if (have_midicsv()) {
        // midicsv's lines: only the two exclusive events differ.
        const ProgramRun csv_was = run_program("/usr/bin/midicsv", {original}, {}, "");
        const ProgramRun csv_is = run_program("/usr/bin/midicsv", {mid}, {}, "");
        ASSERT_EQ(csv_is.exit_code, 0) << csv_is.err;
        std::vector<std::string> lines_was, lines_is;
        // Splits both outputs into lines. The pairs hold pointers, so the lines go into the two
        // vectors declared above and not into copies. Each pass takes the text up to the next
        // newline and goes on one character behind it.
        for (auto [text, lines] :
             {std::make_pair(&csv_was.out, &lines_was), std::make_pair(&csv_is.out, &lines_is)})
            for (std::size_t at = 0, end; (end = text->find('\n', at)) != std::string::npos;
                 at = end + 1)
                lines->push_back(text->substr(at, end - at));
        // The lines are compared by index below, so the counts have to agree first.
        ASSERT_EQ(lines_is.size(), lines_was.size());
        std::vector<std::string> changed;
        for (std::size_t i = 0; i < lines_is.size(); ++i)
            if (lines_is[i] != lines_was[i])
                changed.push_back(lines_is[i].substr(0, lines_is[i].find(", System_exclusive")));
        // What is kept of a changed line is its track and tick. midicsv counts tracks from 1 where
        // the script above counts from 0, so the message at tick 543 of track 1 appears here as
        // "2, 543".
        EXPECT_EQ(changed, (std::vector<std::string>{"1, 0", "2, 543"}));
    }
}

TEST_F(Memedit, AValueSetToWhatItWasLeavesTheFileUntouchedAndSaysSo) {
    const std::string file = dir.file("SAME.INT");
    write_file(file, read_file(backup));
    // Brings the value to Plate first, so that the runs below start from a known value. The inode
    // and time are taken after this write, not before it.
    ASSERT_EQ(memedit({file, "patch:A-11 reverb type=Plate"}).exit_code, 0);
    struct stat was;
    ASSERT_EQ(stat(file.c_str(), &was), 0);
    const std::string before = read_file(file);
    // The same value again; a value changed and set back; with a backup asked for.
    const std::pair<std::vector<std::string>, std::string> runs[] = {
        {{file, "patch:A-11 reverb type=Plate"}, "patch A-11 reverb type: Plate (unchanged)\n"},
        {{file, "patch:A-11 reverb type=Hall 1", "patch:A-11 reverb type=Plate"},
         "patch A-11 reverb type: Plate -> Hall 1\npatch A-11 reverb type: Hall 1 -> Plate\n"},
        {{"--backup=numbered", file, "patch:A-11 reverb type=Plate"},
         "patch A-11 reverb type: Plate (unchanged)\n"},
    };
    // The second run changes the value and sets it back, so both changes are reported, yet the
    // result equals the file on disk. What decides whether to write is the final content, not
    // whether a setting changed something on the way.
    for (const auto& [args, lines] : runs) {
        SCOPED_TRACE(args[1]);
        const ProgramRun run = memedit(args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out.rfind(lines, 0), 0u) << run.out;
        EXPECT_NE(run.out.find(file + ": nothing changed, the file is as it was\n"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find("written"), std::string::npos) << run.out;
        struct stat is;
        ASSERT_EQ(stat(file.c_str(), &is), 0);
        // The same content is not enough: a file written anew and renamed into place would have
        // another inode, and one rewritten in place another modification time.
        EXPECT_EQ(is.st_ino, was.st_ino);
        EXPECT_EQ(is.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
        EXPECT_EQ(read_file(file), before);
        // A numbered backup would have been called SAME.INT.~1~. With nothing written there is
        // nothing to keep, even when --backup asks for it.
        EXPECT_NE(access((file + ".~1~").c_str(), F_OK), 0);
    }
}

TEST_F(Memedit, TheCountOfChangedRecordsComesBeforeTheWrite) {
    const std::string file = dir.file("ALL.INT");
    write_file(file, read_file(backup));
    const ProgramRun run =
        memedit({file, "patches:all reverb level=3", "system master tune=442.0"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Each record gets one setting here, so the number of " -> " in the output is the number of
    // records changed. Patches whose reverb level was 3 already print no arrow and must not be
    // counted.
    std::size_t arrows = 0;
    for (std::size_t at = run.out.find(" -> "); at != std::string::npos;
         at = run.out.find(" -> ", at + 1))
        ++arrows;
    const std::string count = file + ": " + std::to_string(arrows) + " records changed\n";
    const std::size_t counted = run.out.find(count);
    ASSERT_NE(counted, std::string::npos) << run.out;
    EXPECT_LT(counted, run.out.find(" bytes written\n"));
    // Guards against a run that changes next to nothing and still agrees with its own count. The
    // most there can be is 129: 128 patches and the system area.
    EXPECT_GT(arrows, 100u);
}

TEST_F(Memedit, BackupsAreNamedAsCpNamesThem) {
    // CONTROL, $VERSION_CONTROL, $SIMPLE_BACKUP_SUFFIX, the backups already
    // there: the backup each run makes, beside the names that were there.
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> environment;
        std::vector<std::string> there;  // backups made before
        std::string made;                // "" for none
    };
    // The rules the rows pin down: a word on the command line wins over $VERSION_CONTROL;
    // "existing" numbers the backup if a numbered one is there and otherwise makes a simple one; a
    // suffix option alone asks for a backup; a suffix with a slash falls back to "~". Numbers are
    // compared as numbers, so beside ~9~ and ~10~ the next is ~11~, and ~x~ doesn't count.
    const Case cases[] = {
        {{}, {}, {}, ""},
        {{"--backup=none"}, {"VERSION_CONTROL=numbered"}, {}, ""},
        {{"--backup=off"}, {}, {}, ""},
        {{"--backup=simple"}, {}, {"E.INT.~3~"}, "E.INT~"},
        {{"--backup=never"}, {}, {"E.INT~"}, "E.INT~"},
        {{"--backup=numbered"}, {}, {}, "E.INT.~1~"},
        {{"--backup=t"}, {}, {"E.INT.~1~", "E.INT.~9~", "E.INT.~10~", "E.INT.~x~"}, "E.INT.~11~"},
        {{"--backup=existing"}, {}, {}, "E.INT~"},
        {{"--backup=nil"}, {}, {"E.INT.~2~"}, "E.INT.~3~"},
        {{"--backup=num"}, {}, {}, "E.INT.~1~"},
        {{"--backup"}, {}, {"E.INT.~4~"}, "E.INT.~5~"},
        {{"--backup"}, {"VERSION_CONTROL=simple"}, {"E.INT.~4~"}, "E.INT~"},
        {{"-b"}, {"VERSION_CONTROL=t"}, {}, "E.INT.~1~"},
        {{"-b"}, {}, {}, "E.INT~"},
        {{"--backup=numbered", "-b"}, {"VERSION_CONTROL=simple"}, {}, "E.INT.~1~"},
        {{"-b"}, {"SIMPLE_BACKUP_SUFFIX=.orig"}, {}, "E.INT.orig"},
        {{"--suffix=.bak"}, {"SIMPLE_BACKUP_SUFFIX=.orig"}, {}, "E.INT.bak"},
        {{"-S", "/x"}, {}, {}, "E.INT~"},
    };
    const std::string original = read_file(backup);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options) + " " +
                     testing::PrintToString(c.environment));
        // A directory for each case, so that the names listed afterwards come from this case
        // alone.
        TempDir here;
        const std::string file = here.file("E.INT");
        write_file(file, original);
        for (const std::string& name : c.there) write_file(here.file(name), "older");
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {file, "patch:A-11 reverb type=Plate"});
        std::vector<std::string> environment = {"LC_ALL=C.UTF-8"};
        environment.insert(environment.end(), c.environment.begin(), c.environment.end());
        const ProgramRun run =
            run_program(program_path("memedit"), args, environment, "", here.path());
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const std::vector<std::string> names = names_in(here.path());
        // The names expected are those there before, the edited file and the new backup. As this
        // is a set, a backup that takes the place of an older one, such as E.INT~, counts once. A
        // temporary file left under a visible name would fail the comparison.
        std::set<std::string> expected(c.there.begin(), c.there.end());
        expected.insert("E.INT");
        if (!c.made.empty()) {
            expected.insert(c.made);
            // The backup must hold the content from before the edit. The files placed there
            // earlier contain "older", so this also shows that a simple backup of the same name
            // was replaced.
            EXPECT_EQ(read_file(here.file(c.made)), original);
            EXPECT_NE(run.out.find("kept as " + here.file(c.made) + "\n"), std::string::npos)
                << run.out;
        }
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
        EXPECT_EQ(bytes_differing(read_file(file), original), 2u);
    }
    // A word that names no kind, or more than one, is refused; so is one in
    // $VERSION_CONTROL when it is asked for.
    const std::string file = dir.file("R.INT");
    write_file(file, original);
    // The first word is the option; a second, if there is one, is a variable for the environment.
    // "n" is ambiguous because none, never, nil and numbered all begin with it.
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"--backup=sometimes"},
         "memedit: --backup: \"sometimes\" names no kind of backup (none "
         "or off, simple or never, existing or nil, numbered or t) "
         "(memedit --help lists the options)\n"},
        {{"--backup=n"}, "memedit: --backup: \"n\" could name more than one kind of backup "},
        {{"-b", "VERSION_CONTROL=always"}, "memedit: VERSION_CONTROL: \"always\" names no kind "},
    };
    for (const auto& [words, error] : refused) {
        SCOPED_TRACE(words[0]);
        std::vector<std::string> args = {words[0], file, "patch:A-11 reverb type=Plate"};
        std::vector<std::string> environment = {"LC_ALL=C.UTF-8"};
        if (words.size() > 1) environment.push_back(words[1]);
        const ProgramRun run = run_program(program_path("memedit"), args, environment, "");
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err.rfind(error, 0), 0u) << run.err;
        EXPECT_EQ(read_file(file), original);
    }
    // Unset, VERSION_CONTROL is not asked for without -b or --backup.
    EXPECT_EQ(run_program(program_path("memedit"), {file, "patch:A-11 reverb type=Plate"},
                          {"LC_ALL=C.UTF-8", "VERSION_CONTROL=always"}, "")
                  .exit_code,
              0);
}

TEST_F(Memedit, AMessageSplitOverEventsOfAMidiFileIsRefusedBeforeAnythingIsWritten) {
    // Patch A-11's DT1 in an F0 event and an F7 continuation 10 ticks on:
    // read whole, but its bytes have no one place to change.
    std::string error;
    const d10::Bank bank = *d10::load_bank(backup, error);
    d10::Bytes data;
    for (std::uint32_t i = 0; i < d10::PATCH_MEMORY.record_bytes; ++i)
        data.push_back(bank.image.read(d10::PATCH_MEMORY.start + i));
    const std::string message =
        text_of(d10::dt1(0x10, d10::PATCH_MEMORY.start, data.data(), data.size()));
    // The F0 is left out of the first part because the event's own status byte stands for it. The
    // first part is the next 20 bytes, and the rest runs to the end with the F7 that closes the
    // message.
    const std::string first = message.substr(1, 20), rest = message.substr(21);
    // Delta time 0, F0, a length and the first part; delta time 10, F7, a length and the rest;
    // then the end of track. A length in one byte holds only below 128, as a MIDI file's
    // variable-length numbers use the top bit to continue. Pieces that contain a zero byte are
    // given their size, since a plain literal would end there.
    std::string track = std::string("\x00\xF0", 2) + static_cast<char>(first.size()) + first +
                        "\x0A\xF7" + static_cast<char>(rest.size()) + rest +
                        std::string("\x00\xFF\x2F\x00", 4);
    // A header of 14 bytes for format 0, one track and 480 ticks a quarter, then "MTrk" and the
    // upper three bytes of the track's length: 14 + 4 + 3 = 21. The lowest length byte is appended
    // next, so the track has to stay below 256 bytes.
    std::string file("MThd\0\0\0\x06\0\0\0\x01\x01\xE0MTrk\0\0\0", 21);
    file += static_cast<char>(track.size());
    file += track;
    const std::string mid = dir.file("SPLIT.mid");
    write_file(mid, file);
    // memlist can read the split message, so the refusal that follows concerns changing it in
    // place and not failing to understand it.
    ASSERT_EQ(value_shown(mid, "patch:A-11", "reverb type").empty(), false);
    const ProgramRun run = memedit({mid, "patch:A-11 reverb type=Plate"});
    EXPECT_EQ(run.exit_code, 1);
    // Offset 23 is the F0 of the first event: 14 bytes of file header, 8 of track header and one
    // of delta time come before it.
    EXPECT_EQ(run.err, "memedit: " + mid +
                           ": offset 23: a message split over several events of the MIDI file, "
                           "which cannot be changed in place\n");
    EXPECT_EQ(read_file(mid), file);
}

}  // namespace
