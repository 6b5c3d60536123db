// The text form of a bank (.d10) and its JSON: every form of the factory
// set comes back byte for byte through the text, hand edits are read back
// into records, and a wrong edit is refused with its line and column.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bank_fixtures.h"
#include "banks/bank_json.h"
#include "d10/bank.h"
#include "d10/bank_text.h"
#include "d10/memory_map.h"
#include "d10/records.h"
#include "host/catalog.h"

namespace {

using namespace bank_fixtures;

// Starts each test from the same pair: a backup and the text that memconv made of it. GoogleTest
// builds a new fixture for every test, so files written under dir by one test are not what another
// reads.
class MemconvText : public testing::Test {
  protected:
    void SetUp() override {
        backup = make_backup(dir);
        text = dir.file("BACKUP.d10");
        // A fatal failure in SetUp keeps the test body from running, so the tests can take it that
        // text exists and came from a successful conversion.
        const ProgramRun run = memconv({backup, text});
        ASSERT_EQ(run.exit_code, 0) << run.err;
    }
    // The text with `from` replaced by `to` once, as a user edits it.
    std::string edited(const std::string& from, const std::string& to) const {
        // The file is read anew on each call and never written back, so successive edits don't add
        // up. Only the first match is replaced, which is why callers put a newline in front of a
        // key or heading: it anchors the match to the start of a line.
        std::string content = read_file(text);
        const std::size_t at = content.find(from);
        // A fatal assertion can't be used in a function that returns a value. A missing pattern
        // marks the test as failed and the text comes back unchanged.
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) content.replace(at, from.size(), to);
        return content;
    }
    TempDir dir;
    std::string backup, text;
};

TEST_F(MemconvText, TheFactorySetComesBackByteForByteThroughTheText) {
    // Every form made from the text is the one made from the dump itself;
    // the set files take their default name from the input's, so both
    // inputs are called BACKUP.
    for (const char* form : {"syx", "mid", "INT", "ptc", "tmb", "json"}) {
        // Names the form in a failure message, since the assertions in the loop are the same for
        // all six.
        SCOPED_TRACE(form);
        const std::string direct = dir.file(std::string("direct.") + form);
        const std::string through = dir.file(std::string("through.") + form);
        ASSERT_EQ(memconv({backup, direct}).exit_code, 0);
        ASSERT_EQ(memconv({text, through}).exit_code, 0);
        EXPECT_EQ(read_file(direct), read_file(through));
    }
    // The loop shows only that both routes agree. This ties the result to the original bytes,
    // using the INT file the loop left behind.
    EXPECT_EQ(read_file(dir.file("through.INT")), read_file(backup));
    // The JSON is read back as the text is.
    ASSERT_EQ(memconv({dir.file("through.json"), dir.file("from-json.INT")}).exit_code, 0);
    // These bytes have gone from backup to text, from text to JSON and from JSON back to INT, so a
    // loss in any step shows here.
    EXPECT_EQ(read_file(dir.file("from-json.INT")), read_file(backup));
    // The text of the text is the same text.
    ASSERT_EQ(memconv({text, dir.file("again.d10")}).exit_code, 0);
    EXPECT_EQ(read_file(dir.file("again.d10")), read_file(text));
    // Roland's factory file, with the D-5's blocks outside the D-10's map
    // as sections of bytes.
    std::string error;
    const d10::Bank bank = *d10::load_bank(backup, error);
    write_file(dir.file("factory.mid"), roland_factory_mid(bank.image));
    ASSERT_EQ(memconv({dir.file("factory.mid"), dir.file("factory.d10")}).exit_code, 0);
    // The newlines on both sides make this match a whole heading line, not a mention inside
    // another line.
    EXPECT_NE(read_file(dir.file("factory.d10")).find("\n[bytes 0D 00 00]\n"), std::string::npos);
    ASSERT_EQ(memconv({dir.file("factory.mid"), dir.file("factory.syx")}).exit_code, 0);
    ASSERT_EQ(memconv({dir.file("factory.d10"), dir.file("factory-again.syx")}).exit_code, 0);
    // Both sides come from factory.mid, one directly and one through the text, so the blocks kept
    // as bytes are compared too.
    EXPECT_EQ(read_file(dir.file("factory-again.syx")), read_file(dir.file("factory.syx")));
    // A set file keeps its kind and name through the text.
    const std::string set = std::string(D10_SOURCE_DIR) + "/sets/demo.ptc";
    ASSERT_EQ(memconv({set, dir.file("demo.d10")}).exit_code, 0);
    ASSERT_EQ(memconv({dir.file("demo.d10"), dir.file("demo.ptc")}).exit_code, 0);
    EXPECT_EQ(read_file(dir.file("demo.ptc")), read_file(set));
}

TEST_F(MemconvText, HandEditsAreReadBackIntoRecords) {
    // A value changed, a name changed in its heading and its line, a
    // record copied to another number.
    std::string content = read_file(text);
    std::string error;
    const d10::Bank bank = *d10::load_bank(backup, error);
    std::string name;
    // The name sits at offset 21 of the patch record, padded with spaces. The padding is dropped
    // below because the heading in the text shows the name without it.
    for (std::uint32_t i = 0; i < d10::PATCH_NAME_LENGTH; ++i)
        name += static_cast<char>(bank.image.read(d10::PATCH_MEMORY.start + 21 + i));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    const std::string a11 = "[patch A-11 \"" + name + "\"]";
    const std::size_t start = content.find(a11);
    ASSERT_NE(start, std::string::npos);
    // The search starts one past the heading and stops at the newline before the next one. That
    // newline stays outside the copy, so the section can replace another without joining two
    // headings.
    const std::size_t end = content.find("\n[", start + 1);
    std::string record = content.substr(start, end - start);
    // Each line is replaced from its leading newline up to the next one; the + 1 steps over the
    // newline that was just matched. Heading and name line must both get the new name, since a
    // text where they differ is refused.
    const std::size_t name_line = record.find("\nname = ");
    record.replace(name_line, record.find('\n', name_line + 1) - name_line,
                   "\nname = \"Copied Patch\"");
    record.replace(0, a11.size(), "[patch B-88 \"Copied Patch\"]");
    const std::size_t reverb = record.find("\nreverb type = ");
    // Plate is the fifth reverb type, after Room 1, Room 2, Hall 1 and Hall 2, so it is stored as
    // 4, the value expected at offset 16 below.
    record.replace(reverb, record.find('\n', reverb + 1) - reverb, "\nreverb type = Plate");
    // The copy goes over B-88's own section.
    const std::size_t b88 = content.find("[patch B-88 ");
    const std::size_t b88_end = content.find("\n[", b88 + 1);
    content.replace(b88, b88_end - b88, record);
    write_file(dir.file("edited.d10"), content);
    const ProgramRun run = memconv({dir.file("edited.d10"), dir.file("edited.syx")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const d10::Bank out = *d10::load_bank(dir.file("edited.syx"), error);
    const std::uint32_t from = d10::PATCH_MEMORY.start;
    // Patches count from 0 at A-11, with 64 to a bank, so B-88 is 64 + 7 * 8 + 7 = 127.
    const std::uint32_t to = d10::record_address(d10::PATCH_MEMORY, 127);
    for (std::uint32_t i = 0; i < d10::PATCH_RECORD_BYTES; ++i) {
        // Only the reverb type and the 16 name bytes may differ from A-11. "Copied Patch" has 12
        // letters, so four spaces fill the field, and the remaining bytes must equal the source
        // record's.
        const std::uint8_t expected = i == 16             ? 4
                                      : i >= 21 && i < 37 ? std::string("Copied Patch    ")[i - 21]
                                                          : bank.image.read(from + i);
        EXPECT_EQ(out.image.read(to + i), expected) << "byte " << i;
    }
}

TEST_F(MemconvText, AWrongEditIsRefusedWithItsLineAndColumn) {
    struct Case {
        std::string from, to;
        std::string error;  // after "memconv: FILE: line L, column C: "
    };
    const std::string content = read_file(text);
    auto line_of = [&](const std::string& what) {
        const std::size_t at = content.find(what);
        return std::to_string(1 + std::count(content.begin(), content.begin() + at + 1, '\n'));
    };
    // The first name line is patch A-11's: its first letter changed.
    const std::string first_letter(1, content[content.find("\nname = \"") + 9]);
    const std::string other_letter = first_letter == "X" ? "Y" : "X";
    std::string sixteen_bytes;
    for (int i = 0; i < 16; ++i) sixteen_bytes += "00 ";
    const Case cases[] = {
        {"\nreverb type = ", "\nreverb type = Hall 3 #",
         "line " + line_of("\nreverb type = ") +
             ", column 15: reverb type cannot be \"Hall 3\": "
             "one of Room 1, Room 2, Hall 1, Hall 2, Plate, Tap Delay 1, Tap Delay 2, Tap Delay 3, "
             "OFF"},
        {"\nmaster tune = ", "\nmaster tuning = ",
         "line " + line_of("\nmaster tune = ") +
             ", column 1: no parameter \"master tuning\" in a "
             "system (nearest: master tune, reverb time, reverb type)"},
        {"\nlower key shift = ", "\nlower key shift = +25 #",
         "line " + line_of("\nlower key shift = ") +
             ", column 19: lower key shift cannot be "
             "\"+25\": -24 to +24"},
        {"\n[timbre A-12]", "\n[timbre A-11]",
         "line " + line_of("\n[timbre A-12]") + ", column 1: timbre A-11 is already at line " +
             line_of("\n[timbre A-11]")},
        {"\nenvelope mode = ", "\n# envelope mode = ",
         "line " + line_of("\n[tone i") + ", column 1: tone i01 lacks envelope mode"},
        {"\nname = \"" + first_letter, "\nname = \"" + other_letter,
         "line " + line_of("\n[patch A-11 ") + ", column 13: the heading names \""},
        {"\n[timbre A-11]", "\n[bytes 0D 00 00]\n80\n[timbre A-11]",
         "line " + std::to_string(std::stoi(line_of("\n[timbre A-11]")) + 1) +
             ", column 1: a byte in hexadecimal, 00 to 7F"},
        // 16 bytes from 7F 7F 70 fill the address space; the 17th would wrap.
        {"\n[timbre A-11]", "\n[bytes 7F 7F 70]\n" + sixteen_bytes + "01\n[timbre A-11]",
         "line " + std::to_string(std::stoi(line_of("\n[timbre A-11]")) + 1) +
             ", column 49: a byte past 7F 7F 7F, the last address: the section ends before it"},
        {"\n[timbre A-11]", "\n[timbre Z-11]",
         "line " + line_of("\n[timbre A-11]") + ", column 1: no record \"timbre Z-11\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        write_file(dir.file("wrong.d10"), edited(c.from, c.to));
        const ProgramRun run = memconv({dir.file("wrong.d10"), dir.file("wrong.syx")});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err.rfind("memconv: " + dir.file("wrong.d10") + ": " + c.error, 0), 0u)
            << run.err;
        EXPECT_NE(access(dir.file("wrong.syx").c_str(), F_OK), 0);
    }
}

TEST_F(MemconvText, AWrongValueInTheJsonIsRefusedByItsSectionAndKey) {
    ASSERT_EQ(memconv({backup, dir.file("bank.json")}).exit_code, 0);
    std::string json = read_file(dir.file("bank.json"));
    const std::size_t patch = json.find("\"record\": \"patch A-11\"");
    ASSERT_NE(patch, std::string::npos);
    // Searching from the record's position finds the key in patch A-11 and not in an earlier
    // section. The rest of the line is replaced, so the new value brings its own comma to keep the
    // JSON well formed.
    const std::size_t key = json.find("\"lower key shift\": ", patch);
    json.replace(key, json.find('\n', key) - key, "\"lower key shift\": \"+25\",");
    write_file(dir.file("wrong.json"), json);
    const ProgramRun run = memconv({dir.file("wrong.json"), dir.file("wrong.syx")});
    EXPECT_EQ(run.exit_code, 1);
    // The section's index: the system area, 128 timbres, then patch A-11.
    EXPECT_EQ(run.err, "memconv: " + dir.file("wrong.json") +
                           ": sections[129] (patch A-11), \"lower key shift\": lower key shift "
                           "cannot be \"+25\": -24 to +24\n");
}

// JSON that its reader would take in silence or without a place: a syntax
// error and a byte that is no UTF-8 at their line and column, a key twice
// in one object (a second "sections" once replaced the whole bank), a
// nesting deeper than any bank's (whose values took memory far beyond the
// file's size).
TEST_F(MemconvText, WrongJsonIsRefusedAtItsLineAndColumn) {
    ASSERT_EQ(memconv({backup, dir.file("bank.json")}).exit_code, 0);
    const std::string json = read_file(dir.file("bank.json"));
    const auto line_of = [&](std::size_t at) {
        return std::to_string(1 + std::count(json.begin(), json.begin() + at, '\n'));
    };
    const auto column_of = [&](std::size_t at) {
        return std::to_string(at - json.rfind('\n', at - 1));
    };
    // The first parameter of patch A-11, its key at a line's start.
    const std::size_t patch = json.find("\"record\": \"patch A-11\"");
    const std::size_t key = json.find("\"key mode\"", patch);
    const std::size_t next = json.find('"', json.find('\n', key));
    const std::size_t sections = json.find("\"sections\"");
    struct Case {
        const char* what;
        std::string json;
        std::string error;
    };
    const Case cases[] = {
        {"a comma left out",
         json.substr(0, json.find(',', key)) + json.substr(json.find(',', key) + 1),
         // Where reading stopped: the end of the key that came instead.
         "line " + line_of(next) + ", column " + column_of(json.find('"', next + 1)) +
             ": not JSON"},
        {"a byte that is no UTF-8", json.substr(0, key + 2) + "\xFF" + json.substr(key + 2),
         "line " + line_of(key) + ", column " + column_of(key + 2) + ": not JSON"},
        {"a key twice", json.substr(0, next) + "\"key mode\": \"DUAL\",\n" + json.substr(next - 0),
         "line " + std::to_string(std::stoi(line_of(next)) + 0) + ", column " + column_of(next) +
             ": \"key mode\" is already at line " + line_of(key)},
        {"a second \"sections\"", "{\"sections\": [], " + json.substr(1),
         "line " + line_of(sections) + ", column " + column_of(sections) +
             ": \"sections\" is already at line 1"},
        {"nested deeper than any bank", std::string(70, '[') + std::string(70, ']'),
         "line 1, column 65: nested deeper than 64, as no bank is"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir.file("wrong.json"), c.json);
        const ProgramRun run = memconv({dir.file("wrong.json"), dir.file("wrong.syx")});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, "memconv: " + dir.file("wrong.json") + ": " + c.error + "\n");
    }
}

// A byte order mark, as some editors save UTF-8, is taken before the text
// form and its JSON; JSON is read as JSON whatever the file's name.
TEST_F(MemconvText, AByteOrderMarkAndJsonUnderAnotherNameAreRead) {
    ASSERT_EQ(memconv({backup, dir.file("bank.json")}).exit_code, 0);
    const std::string bom = "\xEF\xBB\xBF";
    write_file(dir.file("bom.d10"), bom + read_file(text));
    write_file(dir.file("bom.json"), bom + read_file(dir.file("bank.json")));
    write_file(dir.file("bank.txt"), read_file(dir.file("bank.json")));
    write_file(dir.file("bank"), "\n  " + read_file(dir.file("bank.json")));
    for (const char* name : {"bom.d10", "bom.json", "bank.txt", "bank"}) {
        SCOPED_TRACE(name);
        const std::string out = dir.file(std::string(name) + ".INT");
        const ProgramRun run = memconv({dir.file(name), out});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(read_file(out), read_file(backup));
    }
    // A set file whose name begins with '{' stays a set file.
    write_file(dir.file("curly.ptc"),
               "{" + read_file(std::string(D10_SOURCE_DIR) + "/sets/demo.ptc").substr(1));
    const ProgramRun set = memlist({dir.file("curly.ptc")});
    EXPECT_EQ(set.exit_code, 0) << set.out << set.err;
    EXPECT_NE(set.out.find("patch set"), std::string::npos) << set.out;
}

// In another language a wrong edit is said in it, the text's line and
// column or the JSON's section and key as in English.
TEST_F(MemconvText, AWrongEditIsRefusedInTheToolsLanguageAtItsPlace) {
    const std::string text = edited("\nlower key shift = ", "\nlower key shift = +25 #");
    const std::size_t at = text.find("\nlower key shift = ");
    const std::string line =
        std::to_string(1 + std::count(text.begin(), text.begin() + at + 1, '\n'));
    ASSERT_EQ(memconv({backup, dir.file("bank.json")}).exit_code, 0);
    std::string json = read_file(dir.file("bank.json"));
    const std::size_t key =
        json.find("\"lower key shift\": ", json.find("\"record\": \"patch A-11\""));
    ASSERT_NE(key, std::string::npos);
    json.replace(key, json.find('\n', key) - key, "\"lower key shift\": \"+25\",");

    host::set_tool_catalog({{"line %zu, column %zu: %s", "%zu 行目 %zu 桁目: %s"},
                            {"%s cannot be \"%s\": %s", "%s に \"%s\" は使えません: %s"}});
    std::string text_error, json_error;
    const bool text_read = d10::parse_bank_text(text, text_error).has_value();
    const bool json_read = banks::read_bank_json(json, json_error).has_value();
    host::set_tool_catalog({});

    EXPECT_FALSE(text_read);
    EXPECT_EQ(text_error,
              line + " 行目 19 桁目: lower key shift に \"+25\" は使えません: -24 to +24");
    EXPECT_FALSE(json_read);
    EXPECT_EQ(json_error,
              "sections[129] (patch A-11), \"lower key shift\": lower key shift に "
              "\"+25\" は使えません: -24 to +24");
}

TEST_F(MemconvText, TheJsonFormIsReadByPythonWithEveryParameter) {
    if (!have_python()) GTEST_SKIP() << "no /usr/bin/python3";
    ASSERT_EQ(memconv({backup, dir.file("bank.json")}).exit_code, 0);
    // With -c, the argument after the script becomes sys.argv[1], here the path of the JSON.
    // Sections without a "record" key are left out of the count.
    const ProgramRun check = run_program(
        PYTHON,
        {"-c",
         "import json, sys\n"
         "bank = json.load(open(sys.argv[1]))\n"
         "records = [s for s in bank['sections'] if 'record' in s]\n"
         "tone = [s for s in records if s['record'] == 'tone i01'][0]\n"
         "print(bank['format'], bank['device'], len(records), len(tone['parameters']),\n"
         "      tone['parameters']['partial 1 WG pitch coarse'] != '', tone['padding'])\n",
         dir.file("bank.json")},
        {}, "");
    ASSERT_EQ(check.exit_code, 0) << check.err;
    // The tone has 5 parameters of its own and 58 for each of its four partials, 237 in all. Its
    // ten padding bytes are listed apart from them, and True is how Python prints the comparison.
    EXPECT_EQ(check.out, "D-10 bank 10H 406 " + std::to_string(5 + 4 * 58) +
                             " True [0, 0, 0, 0, 0, 0, 0, 0, 0, 0]\n");
}

}  // namespace
