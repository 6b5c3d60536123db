// memlist as a user runs it: what a backup holds, record by record, as
// text and as JSON read by an independent parser; differences; problems.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "bank_fixtures.h"
#include "banks/json.h"
#include "d10/bank.h"
#include "d10/memory_map.h"
#include "d10/params.h"
#include "d10/record_view.h"
#include "d10/records.h"
#include "d10/syx.h"

namespace {

using namespace bank_fixtures;

class Memlist : public testing::Test {
  protected:
    void SetUp() override {
        backup = make_backup(dir);
        std::string error;
        bank = *d10::load_bank(backup, error);
    }
    // The backup's bytes of a record.
    d10::Bytes record(const d10::Area& area, std::uint32_t n) const {
        d10::Bytes bytes(area.record_bytes);
        for (std::uint32_t i = 0; i < area.record_bytes; ++i)
            bytes[i] = bank.image.read(d10::record_address(area, n) + i);
        return bytes;
    }
    TempDir dir;
    std::string backup;
    d10::Bank bank;
};

TEST_F(Memlist, ABackupShowsEveryRecordWithItsPanelNumberAndName) {
    const ProgramRun run = memlist({backup});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out.rfind(backup + ": handshake dump (.INT), D-10/D-20, 92 messages\n", 0), 0u)
        << run.out;
    for (const char* area : {"timbre memory            05 00 00  1024 bytes",
                             "patch memory             07 00 00  4864 bytes",
                             "tone memory              08 00 00  16384 bytes",
                             "rhythm set-up            09 00 00  340 bytes",
                             "system area              10 00 00  50 bytes"})
        EXPECT_NE(run.out.find(area), std::string::npos) << area;
    // Patch B-88 with its name and tones, tone i64 with its name, from the
    // backup's own bytes.
    // A preset tone shows with its name.
    auto shown_tone = [](d10::ToneRef tone) {
        return d10::tone_ref_text(tone) +
               (tone.group == 2 ? "" : " (" + d10::rom_tone_name(tone.group, tone.number) + ")");
    };
    const d10::Bytes patch = record(d10::PATCH_MEMORY, 127);
    const std::string patch_line = "    B-88  \"" + d10::patch_name(patch.data()) + "\"  tones " +
                                   shown_tone(d10::patch_lower_tone(patch.data())) + " / " +
                                   shown_tone(d10::patch_upper_tone(patch.data())) + "\n";
    EXPECT_NE(run.out.find(patch_line), std::string::npos) << patch_line;
    const std::string tone_line =
        "    i64   \"" + d10::tone_name(record(d10::TONE_MEMORY, 63).data()) + "\"\n";
    EXPECT_NE(run.out.find(tone_line), std::string::npos) << tone_line;
    // A timbre on an internal tone shows that tone's name.
    for (std::uint32_t n = 0; n < 128; ++n) {
        const d10::Bytes timbre = record(d10::TIMBRE_MEMORY, n);
        if (timbre[0] != 2) continue;
        const std::string line =
            "    " + d10::panel_number(d10::RecordKind::timbre, static_cast<int>(n)) + "  i" +
            (timbre[1] < 9 ? "0" : "") + std::to_string(timbre[1] + 1) + " \"" +
            d10::tone_name(record(d10::TONE_MEMORY, timbre[1]).data()) + "\"\n";
        EXPECT_NE(run.out.find(line), std::string::npos) << line;
        break;
    }
}

// The text form and its JSON twin hold the same writes; each heading names
// the form its file is in. A file of messages counts them; a set file and
// the text form hold records, and their heading once said "0 messages".
TEST_F(Memlist, TheHeadingNamesTheFormAndCountsMessagesOnlyInAFileOfMessages) {
    for (const char* name : {"bank.d10", "bank.json", "bank.syx"}) {
        const ProgramRun converted =
            run_program(program_path("memconv"), {backup, dir.file(name)}, {}, "");
        ASSERT_EQ(converted.exit_code, 0) << converted.err;
    }
    const std::string set = std::string(D10_SOURCE_DIR) + "/sets/demo.ptc";
    const ProgramRun run =
        memlist({dir.file("bank.d10"), dir.file("bank.json"), dir.file("bank.syx"), set});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    for (const std::string& heading :
         {dir.file("bank.d10") + ": bank text (.d10), D-10/D-20\n",
          dir.file("bank.json") + ": bank text in JSON (.json), D-10/D-20\n",
          dir.file("bank.syx") + ": exclusive messages (.syx), D-10/D-20, 90 messages\n",
          set + ": patch set (.ptc), D-10/D-20\n"})
        EXPECT_NE(run.out.find(heading), std::string::npos) << heading << run.out;
}

TEST_F(Memlist, JsonIsOneObjectPerFileWithTheGivenKeys) {
    if (!have_python()) GTEST_SKIP() << "no /usr/bin/python3";
    const std::string set = std::string(D10_SOURCE_DIR) + "/sets/demo.ptc";
    const ProgramRun run = memlist({"--json", backup, set});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    write_file(dir.file("out.json"), run.out);
    const std::string script =
        "import json, sys\n"
        "lines = open(sys.argv[1]).read().splitlines()\n"
        "assert len(lines) == 2\n"
        "a, b = [json.loads(line) for line in lines]\n"
        "for o in (a, b):\n"
        "    assert {'file', 'kind', 'model', 'messages', 'areas', 'records', 'problems'} <= "
        "set(o)\n"
        "count = lambda o, area: sum(1 for r in o['records'] if r['area'] == area)\n"
        "print(a['kind'], a['model'], a['messages'], len(a['areas']), count(a, 'timbre'),\n"
        "      count(a, 'patch'), count(a, 'tone'), count(a, 'rhythm'), a['problems'])\n"
        "print(b['kind'], b['set_name'], b['areas'][0], b['records'][0])\n";
    const ProgramRun check = run_program(PYTHON, {"-c", script, dir.file("out.json")}, {}, "");
    ASSERT_EQ(check.exit_code, 0) << check.err << run.out;
    EXPECT_EQ(check.out,
              "INT D-10/D-20 92 5 128 128 64 85 []\n"
              "ptc Stage Performance {'name': 'patch memory', 'address': '07 00 00', 'size': 608} "
              "{'area': 'patch', 'number': 'A-11', 'name': 'Pad & Bell      ', 'tone': "
              "'i01/i02', 'tone_names': [None, None]}\n");
}

TEST_F(Memlist, JsonOfAFileNameThatIsNotUtf8HasTheReplacementCharacter) {
    if (!have_python()) GTEST_SKIP() << "no /usr/bin/python3";
    // A Latin-1 name and a name with a control character: valid JSON all
    // the same, the bad byte as U+FFFD, the control character escaped.
    const std::string latin1 = dir.file("caf\xE9.INT"), control = dir.file("tab\there.INT");
    write_file(latin1, read_file(backup));
    write_file(control, read_file(backup));
    const ProgramRun run = memlist({"--json", latin1, control});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("tab\\there.INT"), std::string::npos) << run.out;
    write_file(dir.file("out.json"), run.out);
    const ProgramRun check =
        run_program(PYTHON,
                    {"-c",
                     "import json, sys\n"
                     "for line in open(sys.argv[1], encoding='utf-8').read().splitlines():\n"
                     "    print(json.loads(line)['file'].rsplit('/', "
                     "1)[1].encode('unicode_escape').decode())\n",
                     dir.file("out.json")},
                    {}, "");
    ASSERT_EQ(check.exit_code, 0) << check.err << run.out;
    EXPECT_EQ(check.out, "caf\\ufffd.INT\ntab\\there.INT\n");
}

// Two files with nothing in common (a patch against a tone, a tone against
// the D-110's patch by the D-110's map) are not "the same": nothing could
// be compared, and the exit code says so.
TEST_F(Memlist, FilesWithNothingInCommonAreNotTheSame) {
    const auto one = [&](const char* name, const d10::Area& area, std::uint32_t n) {
        const d10::Bytes bytes = record(area, n);
        write_file(dir.file(name), text_of(d10::dt1(0x10, d10::record_address(area, n),
                                                    bytes.data(), bytes.size())));
        return dir.file(name);
    };
    const d10::Bytes d110_patch(128, 0x20);
    write_file(dir.file("d110.syx"), text_of(d10::dt1(0x10, d10::linear_address(0x06, 0, 0),
                                                      d110_patch.data(), d110_patch.size())));
    const std::string patch = one("patch.syx", d10::PATCH_MEMORY, 0);
    const std::string tone = one("tone.syx", d10::TONE_MEMORY, 0);
    const std::pair<std::string, std::string> pairs[] = {
        {patch, tone},
        {tone, dir.file("d110.syx")},
        {patch, one("patch2.syx", d10::PATCH_MEMORY, 1)}};
    for (const auto& [a, b] : pairs) {
        SCOPED_TRACE(a + " " + b);
        const ProgramRun run = memlist({"--diff", a, b});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "A: " + a + "\nB: " + b + "\nnot compared: 1 only in A, 1 only in B " +
                               "(--all lists them)\nnothing could be compared: the files hold " +
                               "nothing in common\n");
        const ProgramRun json = memlist({"--diff", "--json", a, b});
        EXPECT_EQ(json.exit_code, 1);
        EXPECT_NE(json.out.find("\"held_by_both\":0,\"same\":false"), std::string::npos)
            << json.out;
    }
    // What both hold, the same: the same data.
    const ProgramRun same = memlist({"--diff", "--json", patch, backup});
    EXPECT_EQ(same.exit_code, 0);
    EXPECT_NE(same.out.find("\"held_by_both\":1,\"same\":true"), std::string::npos) << same.out;
}

TEST_F(Memlist, DiffNamesTheRecordsThatDifferAndSaysSoInItsExitCode) {
    const std::string syx = dir.file("backup.syx");
    ASSERT_EQ(memconv({backup, syx}).exit_code, 0);
    EXPECT_EQ(memlist({"--diff", backup, syx}).exit_code, 0);

    // Patch A-12's first name character and two bytes of tone i05 changed
    // by messages behind the whole bank; the system area left out.
    const d10::Bytes patch = record(d10::PATCH_MEMORY, 1);
    const std::uint8_t letter = patch[21] == 'Z' ? 'Y' : 'Z';
    std::vector<d10::Bytes> messages;
    d10::append_dt1_packets(messages, 0x10, d10::record_address(d10::PATCH_MEMORY, 1) + 21, &letter,
                            1);
    const d10::Bytes tone = {0x00, 0x00};
    const d10::Bytes old_tone = record(d10::TONE_MEMORY, 4);
    const d10::Bytes bytes = {static_cast<std::uint8_t>(old_tone[20] ^ 1),
                              static_cast<std::uint8_t>(old_tone[21] ^ 1)};
    d10::append_dt1_packets(messages, 0x10, d10::record_address(d10::TONE_MEMORY, 4) + 20,
                            bytes.data(), bytes.size());
    std::string changed = read_file(syx).substr(60) + text_of(d10::join_messages(messages));
    write_file(dir.file("changed.syx"), changed);

    const ProgramRun run = memlist({"--diff", "--bytes", "--all", backup, dir.file("changed.syx")});
    EXPECT_EQ(run.exit_code, 1);
    d10::Bytes renamed = patch;
    renamed[21] = letter;
    const std::string expected =
        "A: " + backup + "\nB: " + dir.file("changed.syx") +
        "\n"
        "patches: 1 record differs\n"
        "tones: 1 record differs\n"
        "patch A-12: \"" +
        d10::patch_name(patch.data()) + "\" / \"" + d10::patch_name(renamed.data()) +
        "\", 1 byte differs\n"
        "tone i05: \"" +
        d10::tone_name(old_tone.data()) + "\" / \"" + d10::tone_name(old_tone.data()) +
        "\", 2 bytes differ\n"
        "system area: only in A\n"
        "3 differences\n";
    EXPECT_EQ(run.out, expected);
    // Without --all, what only one file holds is counted in one line.
    const ProgramRun common = memlist({"--diff", "--bytes", backup, dir.file("changed.syx")});
    EXPECT_EQ(common.exit_code, 1);
    std::string shown = expected;
    shown.replace(shown.find("system area: only in A\n3 differences"), std::string::npos,
                  "not compared: 1 only in A (--all lists them)\n2 differences\n");
    EXPECT_EQ(common.out, shown);

    // The same differences as one JSON object, read by Python's parser.
    if (have_python()) {
        const ProgramRun json =
            memlist({"--json", "--diff", "--all", backup, dir.file("changed.syx")});
        EXPECT_EQ(json.exit_code, 1);
        write_file(dir.file("diff.json"), json.out);
        const std::string script =
            "import json, sys\n"
            "lines = open(sys.argv[1]).read().splitlines()\n"
            "assert len(lines) == 1\n"
            "d = json.loads(lines[0])\n"
            "print(d['compared'], d['model'], d['same'], len(d['differences']))\n"
            "for e in d['differences']:\n"
            "    print(e['what'], repr(e['a']), repr(e['b']), e['bytes'], e['detail'])\n";
        const ProgramRun check = run_program(PYTHON, {"-c", script, dir.file("diff.json")}, {}, "");
        ASSERT_EQ(check.exit_code, 0) << check.err << json.out;
        EXPECT_EQ(check.out,
                  "memory D-10/D-20 False 3\n"
                  "patch A-12 '" +
                      d10::patch_name(patch.data()) + "' '" + d10::patch_name(renamed.data()) +
                      "' 1 1 byte differs\n"
                      "tone i05 '" +
                      d10::tone_name(old_tone.data()) + "' '" + d10::tone_name(old_tone.data()) +
                      "' 2 2 bytes differ\n"
                      "system area None None None only in A\n");
    }
    // By parameter, under each record's line with --verbose, or under the
    // lines of the records --record names: the name, and the pulse width
    // and its velocity sensitivity of partial 1 (tone bytes 20 and 21), as
    // shown, named in the locale's language; --bytes leaves them out.
    auto signed_text = [](int value) { return (value > 0 ? "+" : "") + std::to_string(value); };
    // What follows each record's names in its line.
    const std::string patch_line = "\", 1 byte differs\n";
    const std::string name_change = "\"" + d10::patch_name(patch.data()) + "\" -> \"" +
                                    d10::patch_name(renamed.data()) + "\"\n";
    const std::string tone_line = "\", 2 bytes differ\n";
    const std::string width_change =
        std::to_string(old_tone[20]) + " -> " + std::to_string(bytes[0]) + "\n";
    const std::string sensitivity_change =
        signed_text(old_tone[21] - 7) + " -> " + signed_text(bytes[1] - 7) + "\n";
    const std::string patch_parameters = patch_line + "  name: " + name_change;
    const std::string tone_parameters =
        tone_line + "  partial 1 WG pulse width: " + width_change +
        "  partial 1 WG PW velocity sensitivity: " + sensitivity_change;
    struct Case {
        std::vector<std::string> options;
        std::string language;
        std::string patch, tone;
    };
    const Case cases[] = {
        {{}, "C", patch_line, tone_line},
        {{"--bytes", "--verbose"}, "C", patch_line, tone_line},
        {{"-v"}, "C", patch_parameters, tone_parameters},
        {{"--record", "tone:i05"}, "C", patch_line, tone_parameters},
        {{"--record", "patch:A-12", "--bytes"}, "C", patch_line, tone_line},
        {{"--verbose"},
         "ja_JP.UTF-8",
         "\n  パッチ・ネーム: " + name_change,
         "\n  パーシャル 1 WG パルス幅: " + width_change +
             "  パーシャル 1 WG PW ベロシティ: " + sensitivity_change},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--diff"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(backup);
        arguments.push_back(dir.file("changed.syx"));
        const ProgramRun by_parameter = run_program(
            program_path("memlist"), arguments, {"LC_ALL=", "LANGUAGE=", "LANG=" + c.language}, "");
        EXPECT_EQ(by_parameter.exit_code, 1);
        if (c.language != "C") {
            EXPECT_NE(by_parameter.out.find(c.patch), std::string::npos) << by_parameter.out;
            EXPECT_NE(by_parameter.out.find(c.tone), std::string::npos) << by_parameter.out;
            continue;
        }
        EXPECT_EQ(by_parameter.out,
                  "A: " + backup + "\nB: " + dir.file("changed.syx") +
                      "\npatches: 1 record differs\ntones: 1 record differs\npatch A-12: \"" +
                      d10::patch_name(patch.data()) + "\" / \"" + d10::patch_name(renamed.data()) +
                      c.patch + "tone i05: \"" + d10::tone_name(old_tone.data()) + "\" / \"" +
                      d10::tone_name(old_tone.data()) + c.tone +
                      "not compared: 1 only in A (--all lists them)\n2 differences\n")
            << c.options.size();
    }

    const ProgramRun missing = memlist({"--diff", backup, dir.file("none.syx")});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err.rfind("memlist: " + dir.file("none.syx") + ": ", 0), 0u) << missing.err;
}

// The factory memory as memgrab reads it from the simulator: a preset or
// rhythm tone shows its name wherever a tone shows, and a rhythm key its
// note as memedit takes it, with its number; JSON keeps its numbers and
// adds the names and notes.
TEST_F(Memlist, PresetTonesShowTheirNamesAndRhythmKeysTheirNotes) {
    const std::string edited = dir.file("EDITED.INT");
    write_file(edited, read_file(backup));
    const ProgramRun edit = run_program(
        program_path("memedit"), {edited, "rhythm:C2 tone=r01", "timbre:A-12 tone=a01"}, {}, "");
    ASSERT_EQ(edit.exit_code, 0) << edit.err;
    const ProgramRun listing = memlist({backup});
    const ProgramRun edited_listing = memlist({edited});
    const ProgramRun diff = memlist({"--diff", "--verbose", backup, edited});
    const ProgramRun record = memlist({"--record", "rhythm:C2,timbre:A-12", edited});
    struct Case {
        const ProgramRun* run;
        std::string line;
    };
    const Case cases[] = {
        {&listing, "  timbres:\n    A-11  i62 \"Wet Vox   \"\n    A-12  b29 (Slap Bass 1)\n"},
        {&listing, "    A-12  \"Warm Brass      \"  tones a45 (Horn) / a04 (Honky Tonk)\n"},
        {&listing, "  rhythm set-up:\n    C1 (24)  i13 \"Hard Brass\"\n    C#1 (25) i54 "},
        {&listing, "    C8 (108) i29 \"Thin Brass\"\n"},
        {&edited_listing, "    C2 (36)  r01 (Closed High Hat 1)\n"},
        {&diff, "\ntimbres: 1 record differs\nrhythm set-up: 1 record differs\n"},
        {&diff,
         "\ntimbre A-12: b29 (Slap Bass 1) / a01 (Acou Piano 1), 2 bytes differ\n"
         "  tone: b29 (Slap Bass 1) -> a01 (Acou Piano 1)\n"},
        {&diff,
         "\nrhythm C2 (36): i52 \"Dry Pluck \" / r01 (Closed High Hat 1), 1 byte differs\n"
         "  tone: i52 (Dry Pluck) -> r01 (Closed High Hat 1)\n"},
        {&record,
         ": timbre A-12 at 05 00 08\n    tone                                     a01 (Acou Piano "
         "1)"},
        {&record,
         ": rhythm C2 (36) at 09 00 30\n    tone                                     r01 (Closed "
         "High Hat 1)"},
    };
    for (const Case& c : cases) {
        EXPECT_NE(c.run->out.find(c.line), std::string::npos) << c.line << "\n" << c.run->out;
    }
    EXPECT_EQ(listing.out.find(" b29\n"), std::string::npos);
    if (!have_python()) return;
    const ProgramRun json = memlist({"--json", edited});
    const ProgramRun diff_json = memlist({"--json", "--diff", backup, edited});
    const ProgramRun record_json = memlist({"--json", "--record", "rhythm:C2", edited});
    write_file(dir.file("list.json"), json.out);
    write_file(dir.file("diff.json"), diff_json.out);
    write_file(dir.file("record.json"), record_json.out);
    const std::string script =
        "import json, sys\n"
        "listing, diff, record = [json.load(open(f)) for f in sys.argv[1:]]\n"
        "pick = lambda area, number: [r for r in listing['records']\n"
        "                             if r['area'] == area and r['number'] == number][0]\n"
        "for r in (pick('timbre', 'A-11'), pick('timbre', 'A-12'), pick('patch', 'A-12'),\n"
        "          pick('rhythm', '36'), pick('rhythm', '24'), pick('tone', 'i01')):\n"
        "    print(r['number'], r['tone'], r.get('tone_names'), r['name'], r.get('note'))\n"
        "for e in diff['differences']:\n"
        "    print(e['what'], e['a'], e['b'], e.get('note'), e['parameters'])\n"
        "print(record['records'][0]['number'], record['records'][0]['note'])\n";
    const ProgramRun check = run_program(
        PYTHON,
        {"-c", script, dir.file("list.json"), dir.file("diff.json"), dir.file("record.json")}, {},
        "");
    ASSERT_EQ(check.exit_code, 0) << check.err << json.out << diff_json.out;
    EXPECT_EQ(check.out,
              "A-11 i62 [None] Wet Vox    None\n"
              "A-12 a01 ['Acou Piano 1'] None None\n"
              "A-12 a45/a04 ['Horn', 'Honky Tonk'] Warm Brass       None\n"
              "36 r01 ['Closed High Hat 1'] None C2\n"
              "24 i13 [None] Hard Brass C1\n"
              "i01 None None Soft Bell  None\n"
              "timbre A-12 b29 a01 None [{'name': 'tone', 'a': 'b29', 'b': 'a01'}]\n"
              "rhythm 36 i52 r01 C2 [{'name': 'tone', 'a': 'i52', 'b': 'r01'}]\n"
              "36 C2\n");
}

TEST_F(Memlist, ProblemsAreListedWithTheirOffsetsAndSetTheExitCode) {
    d10::Bytes syx = bytes_of(read_file(backup));
    syx[100] ^= 0x01;  // a data byte of the second message
    syx.insert(syx.end(), {0x12, 0x34});
    write_file(dir.file("bad.INT"), text_of(syx));
    const ProgramRun run = memlist({dir.file("bad.INT"), dir.file("none.syx"), backup});
    EXPECT_EQ(run.exit_code, 1);
    // Offset 73: the timbres' DAT, behind the WSD (13 bytes) and the
    // system area's DAT (60).
    // The damaged message's data is not taken, so the dump holds less than
    // its WSD announced.
    EXPECT_NE(
        run.out.find("  problems:\n"
                     "    offset 0: the WSD announces 22662 bytes, the DAT messages hold 22406\n"
                     "    offset 73: wrong checksum in DAT to 05 00 00\n"
                     "    offset 23581: 2 bytes outside any message\n"),
        std::string::npos)
        << run.out;
    // The unreadable file is named in one line; the files around it are listed.
    EXPECT_EQ(run.err, "memlist: " + dir.file("none.syx") + ": No such file or directory\n");
    EXPECT_NE(run.out.find(backup + ": handshake dump"), std::string::npos);
    EXPECT_EQ(memlist({dir.file("bad.INT")}).exit_code, 1);
}

TEST_F(Memlist, RolandsFactoryFileAndAnActiveSensingCaptureHaveNoProblems) {
    // The D-5's blocks are the family's own: named, left alone, no problem.
    write_file(dir.file("factory.mid"), roland_factory_mid(bank.image));
    ProgramRun run = memlist({dir.file("factory.mid")});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(run.out.find("problems:"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(": Standard MIDI File (.mid), D-10/D-20, 93 messages\n"
                           "  format 0, 1 track\n"
                           "  25 bytes after the last track, passed over\n"),
              std::string::npos)
        << run.out;
    // The column of addresses stays aligned past the longest name.
    EXPECT_NE(
        run.out.find("    timbre memory                               05 00 00  1024 bytes\n"),
        std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("    undocumented area of the D-5's factory file 0D 00 00  768 bytes\n"),
              std::string::npos)
        << run.out;
    // Against the dump of the same data, the D-5's blocks are an area of
    // the family that only one of the two holds.
    const ProgramRun diff = memlist({"--diff", "--all", dir.file("factory.mid"), backup});
    EXPECT_EQ(diff.out, "A: " + dir.file("factory.mid") + "\nB: " + backup +
                            "\nundocumented area of the D-5's factory file: only in A\n"
                            "1 difference\n");
    // By default only what both hold is compared: the same data there; the
    // JSON counts what was left out.
    const ProgramRun common_json = memlist({"--diff", "--json", dir.file("factory.mid"), backup});
    EXPECT_EQ(common_json.exit_code, 0);
    EXPECT_NE(common_json.out.find("\"not_compared_only_in_a\":1,\"not_compared_only_in_b\":0"),
              std::string::npos)
        << common_json.out;
    EXPECT_NE(common_json.out.find("\"same\":true"), std::string::npos) << common_json.out;
    const ProgramRun common = memlist({"--diff", dir.file("factory.mid"), backup});
    EXPECT_EQ(common.exit_code, 0);
    EXPECT_EQ(common.out, "A: " + dir.file("factory.mid") + "\nB: " + backup +
                              "\nnot compared: 1 only in A (--all lists them)\n"
                              "the same data in what both hold\n");

    // Active sensing between the messages of a capture: real-time messages
    // of their own, counted, no problem.
    ASSERT_EQ(memconv({backup, dir.file("backup.syx")}).exit_code, 0);
    write_file(dir.file("capture.syx"),
               with_active_sensing(messages_of(read_file(dir.file("backup.syx")))));
    run = memlist({dir.file("capture.syx")});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(run.out.find("problems:"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  32 real-time bytes (active sensing, clock) between the messages, "
                           "passed over\n"),
              std::string::npos)
        << run.out;
    // A byte among them that is no real-time byte is one all the same.
    std::string mixed = read_file(dir.file("capture.syx"));
    mixed.insert(1, "\x12");
    write_file(dir.file("mixed.syx"), mixed);
    run = memlist({dir.file("mixed.syx")});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("    offset 0: 2 bytes outside any message\n"), std::string::npos)
        << run.out;
}

TEST_F(Memlist, EveryByteOfTheFactorySetLiesInItsRangeAndKnownValuesShow) {
    // Every record of every area with a table, the temporary ones too.
    std::size_t records = 0;
    for (const d10::RecordRef& ref : d10::held_records(bank, {})) {
        ++records;
        const d10::RecordView view = d10::view_record(bank, *ref.area, ref.record);
        for (const d10::ParameterLine& line : view.lines)
            EXPECT_TRUE(line.value.in_range) << view.label << " " << line.parameter->name;
    }
    // A handshake dump holds the memory and the system area, no temporary
    // area.
    EXPECT_EQ(records, 128u + 128 + 64 + 85 + 1);
    const ProgramRun all = memlist(
        {"--record",
         "system,timbres,patches,tones,rhythm,timbre-temporary,rhythm-temporary,patch-temporary,"
         "tone-temporary",
         backup});
    EXPECT_EQ(all.exit_code, 0) << all.err;
    EXPECT_EQ(all.out.find("problems:"), std::string::npos);

    // What the factory set is known to hold: A4 at 440 Hz, parts 1-8 on
    // channels 2-9 and the rhythm part on 10 with 6 partials reserved, no
    // key shift on a patch's lower tone.
    const ProgramRun run = memlist({"--record", "system,patch:B-88", backup});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    for (const char* line :
         {"    master tune                              440.0 Hz                     64\n",
          "    MIDI channel part 1                      2                            1\n",
          "    MIDI channel rhythm                      10                           9\n",
          "    partial reserve rhythm                   6                            6\n",
          "    lower key shift                          0                            24\n",
          "    byte 37                                  0                            0\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
    EXPECT_NE(
        run.out.find(backup + ": patch B-88 \"" +
                     d10::patch_name(record(d10::PATCH_MEMORY, 127).data()) + "\" at 07 25 5A\n"),
        std::string::npos);
}

TEST_F(Memlist, RecordShowsAValueOutsideItsRangeAsAProblemAndMarksUnusedBytes) {
    // Patch A-11's reverb type 12 (0-8), a tone whose partial 2 is muted
    // and PCM, a tone whose partial 1 is synth.
    std::vector<d10::Bytes> messages;
    d10::Bytes patch = record(d10::PATCH_MEMORY, 0);
    patch[16] = 12;
    d10::append_dt1_packets(messages, 0x10, d10::PATCH_MEMORY.start, patch.data(), patch.size());
    d10::Bytes tone = record(d10::TONE_MEMORY, 0);
    tone[10] = 5;     // P + P
    tone[12] = 0x0D;  // 1-34
    // Partial 3's TVA time 3 and 4, one value on the panel, apart.
    tone[14 + 2 * 58 + 51] = 10;
    tone[14 + 2 * 58 + 52] = 20;
    d10::append_dt1_packets(messages, 0x10, d10::TONE_MEMORY.start, tone.data(), tone.size());
    write_file(dir.file("odd.syx"), text_of(d10::join_messages(messages)));
    const ProgramRun run = memlist({"--record", "patch:A-11,tone:i01", dir.file("odd.syx")});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(
        run.out.find("    reverb type                              raw 12                       "
                     "12  (outside 0-8)\n"),
        std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  problems:\n    offset 0: patch A-11 reverb type: stored 12, outside "
                           "0-8\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  partial 1: PCM, sounds\n"), std::string::npos);
    EXPECT_NE(run.out.find("  partial 2: PCM, muted\n"), std::string::npos);
    EXPECT_NE(run.out.find("    partial 1 TVF resonance"), std::string::npos);
    const std::size_t resonance = run.out.find("    partial 1 TVF resonance");
    EXPECT_NE(run.out.find("(not used by a PCM partial)\n", resonance), std::string::npos);
    const std::size_t muted = run.out.find("    partial 2 WG pitch coarse");
    EXPECT_EQ(run.out.find("(partial muted)\n", muted),
              run.out.find('\n', muted) - std::string("(partial muted)").size());
    const std::size_t time3 = run.out.find("    partial 3 TVA ENV time 3 ");
    ASSERT_NE(time3, std::string::npos);
    EXPECT_EQ(run.out.substr(time3, run.out.find('\n', time3) - time3).substr(45),
              "10                           10  (differs from partial 3 TVA ENV time 4 (one value "
              "on the panel))");
    // Japanese names by the locale.
    const ProgramRun japanese =
        run_program(program_path("memlist"), {"--record", "patch:A-11", backup},
                    {"LC_ALL=ja_JP.UTF-8", "LANGUAGE="}, "");
    EXPECT_NE(japanese.out.find("    リバーブ・タイプ"), std::string::npos) << japanese.out;
    const ProgramRun none = memlist({"--record", "tone:i64", dir.file("odd.syx")});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_EQ(none.err, "memlist: " + dir.file("odd.syx") + ": holds no record of tone:i64\n");
}

TEST_F(Memlist, RecordsWrittenByAnIndependentEncoderShowTheirValues) {
    if (!have_python()) GTEST_SKIP() << "no /usr/bin/python3";
    // The tests' own encoder: a table of values, the offsets and the DT1
    // framing from the MIDI implementation, in Python's standard library.
    const std::string encoder = R"(
import sys
def dt1(address, data):
    body = list(address) + list(data)
    return bytes([0xF0, 0x41, 0x10, 0x16, 0x12] + body + [(128 - sum(body) % 128) % 128, 0xF7])
patch = [2, 24, 3, 17, 2, 4, 12, 36, 50, 60, 2, 12, 2, 0, 1, 0, 4, 7, 5, 50, 80]
patch += list(b'Indie Encoder   ') + [0]
tone = list(b'PyTone    ') + [2, 0, 7, 1] + [0] * 232
p1, p2 = 14, 14 + 58
tone[p1:p1 + 6] = [36, 60, 11, 1, 2, 44]
tone[p2 + 23] = 72
tone[p2 + 26] = 64 + 27
key = 60 - 24
rhythm = [64 + 14, 90, 10, 1]
out = dt1([0x07, 0, 0], patch) + dt1([0x08, 2 * 4, 0], tone[:128]) + dt1([0x08, 2 * 4 + 1, 0], tone[128:])
out += dt1([0x09, key * 4 // 128, key * 4 % 128], rhythm)
open(sys.argv[1], 'wb').write(out)
)";
    ASSERT_EQ(run_program(PYTHON, {"-c", encoder, dir.file("python.syx")}, {}, "").exit_code, 0);
    const ProgramRun run =
        memlist({"--record", "patch:A-11,tone:i05,rhythm:C4", "--json", dir.file("python.syx")});
    ASSERT_EQ(run.exit_code, 0) << run.err << run.out;
    write_file(dir.file("records.json"), run.out);
    const std::string checker = R"(
import json, sys
expected = {
    'patch A-11': {'key mode': 'SPLIT', 'split point': 'C4', 'lower tone': 'r18',
                   'upper tone': 'i05', 'lower key shift': '-12', 'upper key shift': '+12',
                   'upper fine tune': '+10', 'upper bender range': '12',
                   'lower assign mode': 'POLY 3', 'upper assign mode': 'POLY 1',
                   'lower reverb switch': 'ON', 'reverb type': 'Plate', 'reverb time': '8',
                   'reverb level': '5', 'tone balance': '50', 'name': '"Indie Encoder   "'},
    'tone i05': {'name': '"PyTone    "', 'structure 1-2': '3', 'structure 3-4': '1',
                 'partial mute': '123-', 'envelope mode': 'NO SUSTAIN',
                 'partial 1 WG pitch coarse': 'C4', 'partial 1 WG pitch fine': '+10',
                 'partial 1 WG pitch keyfollow': '1', 'partial 1 WG bender switch': 'ON',
                 'partial 1 WG waveform': 'SQU/2', 'partial 1 WG PCM wave': '45',
                 'partial 2 TVF cutoff frequency': '72', 'partial 2 TVF bias point': '>C4',
                 'partial 1 P-ENV sustain level': '-50'},
    'rhythm 60': {'tone': 'r15', 'output level': '90', 'panpot': 'L3', 'reverb switch': 'ON'},
}
notes = {('tone i05', 'partial 1 WG PCM wave'): 'Loop-15', ('rhythm 60', 'tone'): 'Bass Drum 1',
         ('patch A-11', 'lower tone'): 'Bass Drum 4'}
records = {r['record']: r for r in json.loads(open(sys.argv[1]).read())['records']}
assert sorted(records) == sorted(expected), sorted(records)
for label, values in expected.items():
    shown = {p['name']: p for p in records[label]['parameters']}
    for name, value in values.items():
        assert shown[name]['value'] == value, (label, name, shown[name])
for (label, name), note in notes.items():
    assert [p for p in records[label]['parameters'] if p['name'] == name][0]['note'] == note
print('ok')
)";
    const ProgramRun check = run_program(PYTHON, {"-c", checker, dir.file("records.json")}, {}, "");
    EXPECT_EQ(check.out, "ok\n") << check.err;
}

TEST(MemlistCommandLine, AFileLargerThanAnyBankIsRefusedUnread) {
    TempDir dir;
    const std::string huge = dir.file("huge.syx");
    {
        std::ofstream out(huge, std::ios::binary);
        out.put(static_cast<char>(0xF0));
    }
    ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(d10::MAX_BANK_FILE_BYTES) + 1), 0);
    // A device that never ends is read no further than that either.
    for (const std::string& path : {huge, std::string("/dev/zero")}) {
        const ProgramRun run = memlist({path});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, "memlist: " + path + ": more than 16 MiB, larger than any bank file\n");
        const ProgramRun conv = memconv({path, dir.file("out.syx")});
        EXPECT_EQ(conv.exit_code, 1);
        EXPECT_EQ(conv.err, "memconv: " + path + ": more than 16 MiB, larger than any bank file\n");
    }
}

TEST_F(Memlist, TheModelComesFromAddressesAndSizes) {
    struct Case {
        const char* selection;  // of the backup, for a one-way file
        const char* model;
    };
    const Case cases[] = {
        {"tones", "LA synthesizer, model unclear (fits D-10/D-20, D-110, MT-32)"},
        {"patches:A-11", "D-10/D-20"},
        {"rhythm", "D-10/D-20"},
    };
    for (const Case& c : cases) {
        const std::string out = dir.file(std::string("part-") + c.selection[0] + ".syx");
        ASSERT_EQ(memconv({"--only", c.selection, backup, out}).exit_code, 0);
        const ProgramRun run = memlist({out});
        EXPECT_NE(run.out.find(std::string("(.syx), ") + c.model + ", "), std::string::npos)
            << run.out;
    }
    // Where several models fit, JSON names them all too.
    const ProgramRun json = memlist({"--json", dir.file("part-t.syx")});
    EXPECT_NE(json.out.find("\"model\":\"LA synthesizer, model unclear\","
                            "\"fits\":[\"D-10/D-20\",\"D-110\",\"MT-32\"]"),
              std::string::npos)
        << json.out;
    // The MT-32's 23-byte system area.
    const d10::Bytes system(23, 0x00);
    write_file(dir.file("mt32.syx"),
               text_of(d10::dt1(0x10, d10::SYSTEM_AREA.start, system.data(), system.size())));
    EXPECT_NE(memlist({dir.file("mt32.syx")}).out.find("(.syx), MT-32, 1 message"),
              std::string::npos);

    // --verbose says why each model fits or not: the MT-32's system area,
    // a D-110 patch, a D-20's rhythm track.
    const d10::Bytes two(2, 0x00);
    write_file(dir.file("d110.syx"),
               text_of(d10::dt1(0x10, d10::linear_address(0x06, 0x02, 0x00), two.data(), 2)));
    write_file(dir.file("d20.syx"),
               text_of(d10::dt1(0x10, d10::RHYTHM_TRACK.start, two.data(), 2)));
    struct Reasons {
        const char* file;
        const char* lines;
    };
    const Reasons reasons[] = {
        {"mt32.syx",
         "  models:\n"
         "    D-10/D-20: does not fit, the system area is written in exactly the MT-32's 23 bytes\n"
         "    D-110: does not fit, the system area is written in exactly the MT-32's 23 bytes\n"
         "    MT-32: fits, every byte written lies in its map, with its system area of 23 bytes\n"},
        {"d110.syx",
         "  models:\n"
         "    D-10/D-20: does not fit, data at 06 02 00 lies outside its map\n"
         "    D-110: fits, every byte written lies in its map\n"
         "    MT-32: does not fit, data at 06 02 00 lies outside its map\n"},
        {"d20.syx",
         "  models:\n"
         "    D-10/D-20: fits, every byte written lies in its map, the D-20's own areas among "
         "them\n"
         "    D-110: does not fit, data at 0B 00 00 lies outside its map\n"
         "    MT-32: does not fit, data at 0B 00 00 lies outside its map\n"},
    };
    for (const Reasons& r : reasons) {
        const ProgramRun run = memlist({"--verbose", dir.file(r.file)});
        EXPECT_NE(run.out.find(r.lines), std::string::npos) << run.out;
    }
    const ProgramRun verbose_json = memlist({"--verbose", "--json", dir.file("d110.syx")});
    EXPECT_NE(verbose_json.out.find("\"reasons\":[{\"model\":\"D-10/D-20\",\"fits\":false,\"why\":"
                                    "\"data at 06 02 00 lies outside its map\"}"),
              std::string::npos)
        << verbose_json.out;
}

// Banks of the D-10's relatives as their owners hold them: one DT1 for
// each record, every record named. What memlist lists is checked against a
// reader of the same messages in Python's standard library, which knows
// each model's addresses and numbering on its own.
TEST(MemlistModels, TheD110AndTheMt32AreListedByTheirOwnMapsAndNumbers) {
    if (!have_python()) GTEST_SKIP() << "no /usr/bin/python3";
    TempDir dir;
    auto named = [](std::string name, std::size_t size) {
        d10::Bytes bytes(size, 0x00);
        name.resize(10, ' ');
        std::copy(name.begin(), name.end(), bytes.begin());
        return bytes;
    };
    std::vector<d10::Bytes> mt32, d110;
    // MT-32: patch memory 128 x 8 (timbre group and number first), timbre
    // memory 64 x 246 on a 256 stride, the rhythm set-up at 03 01 10, the
    // system area of 23 bytes.
    d10::Bytes patches;
    for (int n = 0; n < 128; ++n)
        patches.insert(patches.end(), {static_cast<std::uint8_t>(n % 4),
                                       static_cast<std::uint8_t>(n % 64), 24, 50, 12, 0, 1, 0});
    d10::append_dt1_packets(mt32, 0x10, d10::TIMBRE_MEMORY.start, patches.data(), patches.size());
    for (std::uint32_t n = 0; n < 64; ++n) {
        const d10::Bytes timbre = named("Timbre " + std::to_string(n + 1), 246);
        mt32.push_back(d10::dt1(0x10, d10::TONE_MEMORY.start + n * 256, timbre.data(), 246));
    }
    d10::Bytes keys;
    for (int k = 0; k < 85; ++k)
        keys.insert(keys.end(), {static_cast<std::uint8_t>(64 + k % 30), 100, 7, 1});
    mt32.push_back(d10::dt1(0x10, d10::linear_address(0x03, 0x01, 0x10), keys.data(), keys.size()));
    const d10::Bytes system(23, 0x05);
    mt32.push_back(d10::dt1(0x10, d10::SYSTEM_AREA.start, system.data(), system.size()));
    // D-110: timbre memory 128 x 8, patch memory 64 x 128 at 06 n 00
    // with a name of 10 at byte 0, tone memory as the D-10's.
    d10::Bytes timbres;
    for (int n = 0; n < 128; ++n)
        timbres.insert(timbres.end(), {2, static_cast<std::uint8_t>(n % 64), 24, 50, 12, 0, 1, 0});
    d10::append_dt1_packets(d110, 0x11, d10::TIMBRE_MEMORY.start, timbres.data(), timbres.size());
    for (std::uint32_t n = 0; n < 64; ++n) {
        const d10::Bytes patch = named("Perf " + std::to_string(n + 1), 128);
        d110.push_back(
            d10::dt1(0x11, d10::linear_address(0x06, 0, 0) + n * 128, patch.data(), patch.size()));
        const d10::Bytes tone = named("Tone " + std::to_string(n + 1), 246);
        d110.push_back(d10::dt1(0x11, d10::TONE_MEMORY.start + n * 256, tone.data(), tone.size()));
    }
    write_file(dir.file("mt32.syx"), text_of(d10::join_messages(mt32)));
    write_file(dir.file("d110.syx"), text_of(d10::join_messages(d110)));

    const ProgramRun run = memlist({"--json", dir.file("mt32.syx"), dir.file("d110.syx")});
    // Every size fits each model's map: no problem, no "only partly held".
    ASSERT_EQ(run.exit_code, 0) << run.out;
    write_file(dir.file("out.json"), run.out);
    const std::string script =
        "import json, sys\n"
        "def memory(path):\n"
        "    data, mem = open(path, 'rb').read(), {}\n"
        "    for m in data.split(b'\\xf7')[:-1]:\n"
        "        m = m[m.index(0xf0):]\n"
        "        assert m[1] == 0x41 and m[3] == 0x16 and m[4] == 0x12\n"
        "        a = m[5] << 14 | m[6] << 7 | m[7]\n"
        "        assert sum(m[5:]) % 128 == 0\n"
        "        for i, b in enumerate(m[8:-1]): mem[a + i] = b\n"
        "    return mem\n"
        "def text(mem, at, n): return bytes(mem[at + i] for i in range(n)).decode()\n"
        "def at(h, m, l): return h << 14 | m << 7 | l\n"
        "mt32, d110 = [json.loads(line) for line in open(sys.argv[1])]\n"
        "assert mt32['model'] == 'MT-32' and d110['model'] == 'D-110', (mt32['model'], "
        "d110['model'])\n"
        "def listed(o, area): return {r['number']: r for r in o['records'] if r['area'] == area}\n"
        "mem = memory(sys.argv[2])\n"
        "timbres, patches = listed(mt32, 'timbre'), listed(mt32, 'patch')\n"
        "for n in range(64):\n"
        "    assert timbres['i%02d' % (n + 1)]['name'] == text(mem, at(8, 2 * n, 0), 10)\n"
        "for n in range(128):\n"
        "    p = mem[at(5, 0, 0) + 8 * n], mem[at(5, 0, 0) + 8 * n + 1]\n"
        "    tone = 'OFF' if p == (3, 63) else 'abir'[p[0]] + '%02d' % (p[1] + 1)\n"
        "    assert patches[str(n + 1)]['tone'] == tone, (n, tone)\n"
        "rhythm = listed(mt32, 'rhythm')\n"
        "for k in range(85):\n"
        "    t = mem[at(3, 1, 0x10) + 4 * k]\n"
        "    assert rhythm[str(24 + k)]['tone'] == 'ir'[t // 64] + '%02d' % (t % 64 + 1)\n"
        "mem = memory(sys.argv[3])\n"
        "tones, patches = listed(d110, 'tone'), listed(d110, 'patch')\n"
        "for n in range(64):\n"
        "    assert tones['i%02d' % (n + 1)]['name'] == text(mem, at(8, 2 * n, 0), 10)\n"
        "    number = 'I-%d%d' % (n // 8 + 1, n % 8 + 1)\n"
        "    assert patches[number]['name'] == text(mem, at(6, n, 0), 10), number\n"
        "names = [a['name'] for a in mt32['areas']] + [a['name'] for a in d110['areas']]\n"
        "print(len(timbres), len(listed(mt32, 'patch')), len(rhythm), len(tones), len(patches),\n"
        "      len(listed(d110, 'timbre')), names)\n";
    const ProgramRun check = run_program(
        PYTHON, {"-c", script, dir.file("out.json"), dir.file("mt32.syx"), dir.file("d110.syx")},
        {}, "");
    ASSERT_EQ(check.exit_code, 0) << check.err;
    EXPECT_EQ(check.out,
              "64 128 85 64 64 128 ['rhythm set-up temporary', 'patch memory', 'timbre memory', "
              "'system area', 'timbre memory', 'patch memory', 'tone memory']\n");

    // memconv moves them between containers as they are, and refuses the
    // D-10's forms in one line naming the model.
    ASSERT_EQ(memconv({dir.file("mt32.syx"), dir.file("mt32.mid")}).exit_code, 0);
    ASSERT_EQ(memconv({dir.file("mt32.mid"), dir.file("mt32-again.syx")}).exit_code, 0);
    EXPECT_EQ(read_file(dir.file("mt32-again.syx")), read_file(dir.file("mt32.syx")));
    for (const char* form : {"D110.INT", "d110.ptc", "d110.tmb"}) {
        const ProgramRun refused = memconv({"--force", dir.file("d110.syx"), dir.file(form)});
        EXPECT_EQ(refused.exit_code, 1) << form;
        EXPECT_EQ(refused.err.rfind("memconv: " + dir.file("d110.syx") +
                                        ": the data is for the D-110, whose memory map is not the "
                                        "D-10/D-20's",
                                    0),
                  0u)
            << refused.err;
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    }

    // Without its system area the MT-32's bank fits every model's map:
    // both are named, and --verbose gives the hint its rhythm set-up is.
    write_file(dir.file("mt32-nosys.syx"),
               text_of(d10::join_messages(std::vector<d10::Bytes>(mt32.begin(), mt32.end() - 1))));
    const ProgramRun unclear = memlist({"--verbose", dir.file("mt32-nosys.syx")});
    EXPECT_NE(unclear.out.find("LA synthesizer, model unclear (fits D-10/D-20, D-110, MT-32)"),
              std::string::npos)
        << unclear.out;
    EXPECT_NE(unclear.out.find("    MT-32: fits, every byte written lies in its map, with a "
                               "rhythm set-up at 03 01 10 alone, where the MT-32 keeps it\n"),
              std::string::npos)
        << unclear.out;

    // The text names the MT-32's records in its words.
    const ProgramRun text = memlist({dir.file("mt32.syx")});
    EXPECT_NE(text.out.find("  patches:\n    1     a01\n    2     b02\n    3     i03 \"Timbre 3"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("  timbres:\n    i01   \"Timbre 1  \"\n"), std::string::npos);
    EXPECT_NE(text.out.find("    system area              10 00 00  23 bytes\n"),
              std::string::npos);
}

// A D-110 bank as its editors write it: a DT1 of 128 bytes for each patch
// at 06 n 00 (n = 0-63). Its 64 patches are listed by the D-110's numbers,
// every byte in a record; a difference in any of them is one; its records
// are not opened by the D-10/D-20's tables.
TEST(MemlistModels, TheD110sPatchesLieOneToAMiddleAddressByte) {
    TempDir dir;
    const auto bank = [](int changed) {
        std::vector<d10::Bytes> messages;
        for (int n = 0; n < 64; ++n) {
            d10::Bytes data(128, 0x00);
            std::string name = "Patch " + std::to_string(n + 1);
            name.resize(10, ' ');
            std::copy(name.begin(), name.end(), data.begin());
            if (n == changed) data[20] = 0x33;
            messages.push_back(d10::dt1(0x10,
                                        d10::linear_address(0x06, static_cast<std::uint8_t>(n), 0),
                                        data.data(), data.size()));
        }
        EXPECT_EQ(messages.front().size(), 138u);
        return text_of(d10::join_messages(messages));
    };
    write_file(dir.file("d110.syx"), bank(-1));
    write_file(dir.file("d110-changed.syx"), bank(1));
    const ProgramRun run = memlist({dir.file("d110.syx")});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(run.out.find("D-110, 64 messages"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("problem"), std::string::npos) << run.out;
    for (const char* line : {"I-11  \"Patch 1   \"", "I-12  \"Patch 2   \"", "I-13  \"Patch 3   \"",
                             "I-88  \"Patch 64  \""})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    EXPECT_EQ(run.out.find("I-89"), std::string::npos) << run.out;

    const ProgramRun diff = memlist({"--diff", dir.file("d110.syx"), dir.file("d110-changed.syx")});
    EXPECT_EQ(diff.exit_code, 1) << diff.out;
    EXPECT_NE(diff.out.find("patch I-12: \"Patch 2   \" / \"Patch 2   \", 1 byte differs"),
              std::string::npos)
        << diff.out;

    // Opened by record, or edited: refused in one line naming the model,
    // whether the D-10/D-20 has a record of the name or not.
    for (const char* what : {"patch:I-11", "patch:A-11", "tone:i01"}) {
        const ProgramRun record = memlist({"--record", what, dir.file("d110.syx")});
        EXPECT_EQ(record.exit_code, 1) << what;
        EXPECT_EQ(record.err, "memlist: " + dir.file("d110.syx") +
                                  ": the data is for the D-110, whose memory map is not the "
                                  "D-10/D-20's: --record shows the D-10/D-20's records\n")
            << what;
    }
    const ProgramRun edit =
        run_program(program_path("memedit"), {dir.file("d110.syx"), "patch:I-11 name=X"},
                    {"LC_ALL=C.UTF-8"}, "");
    EXPECT_EQ(edit.exit_code, 1);
    EXPECT_EQ(edit.err, "memedit: " + dir.file("d110.syx") +
                            ": the data is for the D-110, whose memory map is not the "
                            "D-10/D-20's: memedit edits the D-10/D-20's records\n");
    EXPECT_EQ(read_file(dir.file("d110.syx")), bank(-1));
    // With a D-10/D-20 bank alone, a record the D-10/D-20 has not is a
    // wrong command line, as before.
    const ProgramRun d10_bank = memlist({"--record", "patch:I-11", make_backup(dir)});
    EXPECT_EQ(d10_bank.err.rfind("memlist: \"patch:I-11\" names no records of patch memory", 0), 0u)
        << d10_bank.err;
}

// Banks of other Roland instruments, as owners download them: what they
// are is said once with a count, and two that differ never compare equal.
TEST(MemlistModels, AnotherInstrumentsBankIsNamedOnceAndComparedByItsMessages) {
    TempDir dir;
    // A D-50 bank (model 14H) of 136 messages, a copy with one byte
    // changed, and an MKS-70 message in Roland's older format.
    auto d50 = [](int changed) {
        std::string file;
        for (int n = 0; n < 136; ++n) {
            d10::Bytes data(256, 0x20);
            if (n == changed) data[3] = 0x41;
            d10::Bytes message =
                d10::dt1(0x00, static_cast<std::uint32_t>(n) * 256, data.data(), data.size());
            message[3] = 0x14;
            file += text_of(message);
        }
        return file;
    };
    write_file(dir.file("d50a.syx"), d50(-1));
    write_file(dir.file("d50b.syx"), d50(7));
    write_file(dir.file("mks70.syx"),
               "\xF0\x41\x35\x02\x24\x20\x01" + std::string(59, '\x10') + "\xF7");

    ProgramRun run = memlist({dir.file("d50a.syx")});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, dir.file("d50a.syx") +
                           ": exclusive messages (.syx), no data, 136 messages\n"
                           "  no D-10 data: 136 messages for model 14H\n"
                           "  problems:\n"
                           "    offset 0: a Roland message for another model (model ID 14H), "
                           "passed over\n"
                           "    offset 266: a Roland message for another model (model ID 14H), "
                           "passed over\n"
                           "    offset 532: a Roland message for another model (model ID 14H), "
                           "passed over\n"
                           "    offset 798: a Roland message for another model (model ID 14H), "
                           "passed over\n"
                           "    offset 1064: a Roland message for another model (model ID 14H), "
                           "passed over\n"
                           "    offset 35910: a Roland message for another model, passed over: "
                           "131 more after those shown, the last at this offset\n"
                           "  areas:\n"
                           "    none\n");
    run = memlist({dir.file("mks70.syx")});
    EXPECT_NE(run.out.find("  no D-10 data: 1 message in Roland's older format\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("    offset 0: a message in Roland's older format (operation code "
                           "35H APR, channel 3), passed over\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("model ID"), std::string::npos) << run.out;

    // Two different banks without D-10 data differ, message by message.
    run = memlist({"--diff", dir.file("d50a.syx"), dir.file("d50b.syx")});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "A: " + dir.file("d50a.syx") + "\nB: " + dir.file("d50b.syx") +
                           "\ncompared message by message: neither holds D-10 family data\n"
                           "message 8 (offsets 1862 / 1862): 2 bytes differ\n"
                           "1 difference\n");
    run = memlist({"--diff", dir.file("d50a.syx"), dir.file("mks70.syx")});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("messages 2 to 136: only in A\n136 differences\n"), std::string::npos)
        << run.out;
    // Every message differs: the few shown, one line for the rest, and the
    // count is of all of them, in text and JSON.
    std::string every;
    for (int n = 0; n < 136; ++n) {
        const d10::Bytes data(256, 0x21);
        d10::Bytes message =
            d10::dt1(0x00, static_cast<std::uint32_t>(n) * 256, data.data(), data.size());
        message[3] = 0x14;
        every += text_of(message);
    }
    write_file(dir.file("d50c.syx"), every);
    run = memlist({"--diff", dir.file("d50a.syx"), dir.file("d50c.syx")});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("\n131 more messages differ: the last message 136 (offsets 35910 / "
                           "35910)\n136 differences\n"),
              std::string::npos)
        << run.out;
    run = memlist({"--json", "--diff", dir.file("d50a.syx"), dir.file("d50c.syx")});
    const banks::Json parsed = banks::Json::parse(run.out);
    std::size_t counted = 0;
    for (const banks::Json& entry : parsed["differences"])
        counted += entry["count"].get<std::size_t>();
    EXPECT_EQ(counted, 136u) << run.out;
    EXPECT_EQ(memlist({"--diff", dir.file("d50a.syx"), dir.file("d50a.syx")}).exit_code, 0);
}

TEST(MemlistCommandLine, HelpVersionAndRefusals) {
    const ProgramRun help = memlist({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.rfind("Usage: memlist", 0), 0u);
    const ProgramRun version = memlist({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out.rfind("memlist ", 0), 0u);
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 {"--bogus", "x"},
                                                 {"--diff", "a"},
                                                 {"--diff", "a", "b", "c"},
                                                 {"--bytes", "a"},
                                                 {"--record", "patch:Z-99", "a"},
                                                 {"--record", "patch:A-11", "--diff", "a", "b"},
                                                 {"--record"}}) {
        const ProgramRun run = memlist(args);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err.rfind("memlist: ", 0), 0u) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
}

}  // namespace
