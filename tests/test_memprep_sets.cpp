// The sample sets in sets/ and the tool that makes them.
#include <gtest/gtest.h>

#include <string>

#include "support/run_program.h"

namespace {

const std::string MKSET = std::string(D10_BINARY_DIR) + "/tools/mkset";
const std::string SETS = std::string(D10_SOURCE_DIR) + "/sets/";

TEST(SampleSets, AreWhatMksetMakesOfTheirSources) {
    TempDir dir;
    for (const char* name : {"demo.tmb", "demo.ptc"}) {
        SCOPED_TRACE(name);
        const ProgramRun made = run_program(MKSET, {SETS + name + ".txt", dir.file(name)}, {}, "");
        ASSERT_EQ(made.exit_code, 0) << made.err;
        EXPECT_EQ(read_file(dir.file(name)), read_file(SETS + name))
            << "remake the sample sets: cmake --build build --target sets";
    }
}

TEST(SampleSets, HoldTheirCountsOfRecordsAndTones) {
    struct Case {
        const char* name;
        std::size_t records, tones, record_size;
    };
    for (const Case& c : {Case{"demo.tmb", 8, 4, 8}, Case{"demo.ptc", 16, 8, 38}}) {
        SCOPED_TRACE(c.name);
        const std::string file = read_file(SETS + c.name);
        ASSERT_GE(file.size(), 29u);
        EXPECT_EQ(static_cast<unsigned char>(file[27]), c.records);
        EXPECT_EQ(static_cast<unsigned char>(file[28]), c.tones);
        EXPECT_EQ(file.size(), 29 + c.records * (2 + c.record_size) + c.tones * 246);
        for (std::size_t i = 29 + 2 * c.records; i < file.size(); ++i)
            ASSERT_LE(static_cast<unsigned char>(file[i]), 0x7F) << "at offset " << i;
    }
}

TEST(Mkset, WritesNameCountsTableRecordsAndTones) {
    TempDir dir;
    const std::string tone = "tone \"Tone \\\"1\\\"\" 01 7F*235 00 00";
    write_file(dir.file("in.txt"),
               "# a comment\nset \"Duo\"   # the name\n"
               "timbre 00 01 18 32\n       02 00 01 00\n"
               "timbre 00*8\n" +
                   tone + "\n");
    const ProgramRun made = run_program(MKSET, {dir.file("in.txt"), dir.file("out.TMB")}, {}, "");
    ASSERT_EQ(made.exit_code, 0) << made.err;
    std::string expected = "Duo" + std::string(24, '\0') + "\x02\x01" + std::string(4, '\0');
    expected += std::string("\x00\x01\x18\x32\x02\x00\x01\x00", 8) + std::string(8, '\0');
    expected +=
        "Tone \"1\"" + std::string("\x01", 1) + std::string(235, '\x7F') + std::string(2, '\0');
    EXPECT_EQ(read_file(dir.file("out.TMB")), expected);
}

TEST(Mkset, RefusesWhatMemprepWouldTakeForAFileError) {
    std::string tones;
    for (int n = 0; n < 65; ++n) tones += "tone 00*246\n";
    std::string timbres;
    for (int n = 0; n < 129; ++n) timbres += "timbre 00*8\n";
    struct Case {
        const char* what;
        std::string text;
        const char* output;
        const char* message;
    };
    const Case cases[] = {
        {"a record one byte short", "set \"A\"\ntimbre 00*7\n", "a.tmb",
         "in.txt:2: timbre record of 7 bytes, not 8"},
        {"a byte above 7F", "set \"A\"\npatch 00*37 80\n", "a.ptc",
         "in.txt:2: byte 80 is above 7F"},
        {"65 tones", "set \"A\"\n" + tones, "a.tmb", "in.txt:66: more than 64 tones"},
        {"129 timbres", "set \"A\"\n" + timbres, "a.tmb",
         "in.txt:130: more than 128 records: timbre and patch memory hold 128 each"},
        {"a timbre in a patch set", "set \"A\"\ntimbre 00*8\n", "a.ptc",
         "in.txt:2: a timbre record in a patch set"},
        {"a record behind the tones", "set \"A\"\ntone 00*246\ntimbre 00*8\n", "a.tmb",
         "in.txt:3: records come before the tones"},
        {"a name of 28 characters", "set \"ABCDEFGHIJKLMNOPQRSTUVWXYZ12\"\n", "a.tmb",
         "in.txt:1: set name longer than 27 bytes"},
        {"no set name", "timbre 00*8\n", "a.tmb", "no set name"},
        {"bytes before any record", "set \"A\"\n00 01\n", "a.tmb",
         "in.txt:2: \"00\" outside a record"},
        {"a word that is no byte", "set \"A\"\ntimbre 00*7 zz\n", "a.tmb",
         "not a hex byte: \"zz\""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir.file("in.txt"), c.text);
        const ProgramRun made =
            run_program(MKSET, {dir.file("in.txt"), dir.file(c.output)}, {}, "");
        EXPECT_EQ(made.exit_code, 1);
        EXPECT_NE(made.err.find(c.message), std::string::npos) << made.err;
        EXPECT_EQ(read_file(dir.file(c.output)), "");
    }
    const ProgramRun wrong_name =
        run_program(MKSET, {dir.file("in.txt"), dir.file("a.set")}, {}, "");
    EXPECT_EQ(wrong_name.exit_code, 1);
}

TEST(Mkset, TakesASetNameInUtf8OrShiftJisAndWritesItInShiftJis) {
    // "ピアノ・セット１" in code page 932: 8 characters, 16 bytes.
    const std::string sjis_name =
        "\x83\x73\x83\x41\x83\x6D\x81\x45\x83\x5A\x83\x62\x83\x67\x82\x50";
    const std::string utf8_name = "ピアノ・セット１";
    TempDir dir;
    for (const std::string& name : {utf8_name, sjis_name}) {
        write_file(dir.file("in.txt"), "set \"" + name + "\"\ntimbre 00 01 18 32 02 00 01 00\n");
        const ProgramRun made =
            run_program(MKSET, {dir.file("in.txt"), dir.file("named.tmb")}, {}, "");
        ASSERT_EQ(made.exit_code, 0) << made.err;
        const std::string file = read_file(dir.file("named.tmb"));
        ASSERT_GE(file.size(), 27u);
        EXPECT_EQ(file.substr(0, 27), sjis_name + std::string(27 - sjis_name.size(), '\0'));
    }
    // memprep's summary shows it as its characters on a UTF-8 console.
    const ProgramRun summary = run_program(std::string(D10_BINARY_DIR) + "/memprep/memprep",
                                           {dir.file("named.tmb")}, {"LC_ALL=C.UTF-8"}, "n");
    EXPECT_NE(summary.out.find("SET NAME : " + utf8_name), std::string::npos) << summary.out;

    const struct {
        const char* what;
        std::string name;
        const char* message;
    } refused[] = {
        {"a character Shift-JIS lacks", "Piano \xF0\x9F\x8E\xB9", "neither UTF-8 nor Shift-JIS"},
        {"a lone Shift-JIS lead byte", "Piano \x83", "neither UTF-8 nor Shift-JIS"},
        // 14 characters of two bytes each: 28 bytes.
        {"28 bytes of Shift-JIS", "ピアノピアノピアノピアノピア", "longer than 27 bytes"},
        {"a control character", "Piano\x1B[2J", "no control characters"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        write_file(dir.file("in.txt"), "set \"" + c.name + "\"\n");
        const ProgramRun made =
            run_program(MKSET, {dir.file("in.txt"), dir.file("bad.tmb")}, {}, "");
        EXPECT_EQ(made.exit_code, 1);
        EXPECT_NE(made.err.find(c.message), std::string::npos) << made.err;
    }
}

}  // namespace
