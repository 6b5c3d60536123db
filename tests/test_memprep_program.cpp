// memprep as the user meets it: the built program run as a child with its
// command line, keys on standard input and the screen captured as bytes.
// The interface is the built-in simulated D-10, its state in a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

using namespace std::string_literals;

// The expected screens below are UTF-8 literals, so runs compared with them need this locale. The
// Shift-JIS tests pass LC_ALL=C in its place.
const std::string UTF8 = "LC_ALL=C.UTF-8";

// Builds a set file in memory: bytes 0 to 26 hold the name, byte 27 the record count, byte 28 the
// tone count, and rest follows from byte 29. With an empty rest the file is exactly 29 bytes.
std::string set_file(const std::string& name, int record_count, int tone_count,
                     const std::string& rest = "") {
    std::string bytes = name;
    // Pads a short name with zero bytes and would cut a longer one, so the counts stay at offsets
    // 27 and 28. A name of exactly 27 bytes gets no zero byte at all.
    bytes.resize(27, '\0');
    // The cast keeps the low eight bits, so counts up to 255 reach the file unchanged even where
    // char is signed.
    bytes += static_cast<char>(record_count);
    bytes += static_cast<char>(tone_count);
    return bytes + rest;
}

// One timbre record behind its table entry.
const std::string ONE_TIMBRE =
    set_file("One", 1, 0, std::string(2, '\0') + "\x02\x00\x18\x32\x02\x00\x01\x00"s);

std::string summary_screen(int kind, int unit, const std::string& name, int records, int tones) {
    const char* titles[2] = {"Ｍａｌｔｉ　Ｔｉｍｂｒａｌ　Ｍｏｄｅ",
                             "Ｐａｆｏｒｍａｎｃｅ　Ｍｏｄｅ      "};
    const char* labels[2] = {"TIMBRE", "PATCH "};
    char counts[160];
    // The width in %2d is a minimum: 8 prints as " 8", while 200 prints in full and moves the text
    // after it.
    std::snprintf(counts, sizeof counts, "\n\n\t\t\t%s数 : %2d  個\n\n\t\t\tTONE  数 : %2d  個",
                  labels[kind], records, tones);
    return "\x1B[2J\n\n   \x1B[43m Ｒｏｌａｎｄ　Ｄ－１０／２０ \x1B[32m\n\n\t\t" +
           std::string(titles[kind]) + "\x1B[37m\n\n\t\t\tUNIT NO  : " + std::to_string(unit) +
           "\n\n\t\t\tSET NAME : " + name + counts + "\n\n\t\t\aセットアップしますか。（Ｙ／Ｎ）？";
}

const std::string USAGE_SCREEN =
    "\x1B[2J\n\n   \x1B[43m セットアップ　Ｒｏｌａｎｄ　Ｄ－１０／２０ "
    "\x1B[m\n\n\t使い方　： MEMPREP  path  [u|Uno]  [g|G]"
    "\n\n\t\t     path   : セットアップ用ファイルのパス名"
    "\n\n\t\t     [u|Uno]: ユニットナンバー(no)の指定  無指定のときは１７"
    "\n\n\t\t     [g|G]  : パス名の後に \"g\" 又は \"G\" を付けると"
    "\n\t\t\t\t    確認無しでセットアップ開始します。\n\n\a";

// GoogleTest makes a new fixture for each test, so tests do not share dir. The runs inside one
// test do, and all that go through run() name the same synth.state in it.
class Memprep : public ::testing::Test {
  protected:
    // keys is the child's whole standard input; when it is used up, the program meets the end of
    // the input.
    ProgramRun run(std::vector<std::string> args, const std::string& keys,
                   const std::string& sim = "") {
        std::vector<std::string> env = {UTF8, "MPU_PORT=sim:" + dir.file("synth.state")};
        // Without simulator settings the variable is left out of the list, not passed as an empty
        // one.
        if (!sim.empty()) env.push_back("MPU_SIM=" + sim);
        return run_program(program_path("memprep"), args, env, keys);
    }
    TempDir dir;
};

// Each row gives the words of one command line and where they must lead: usage, refusal, summary
// screen or transfer. All the files hold the same valid set, so only the words decide the result.
TEST_F(Memprep, CommandLine) {
    // NOTHING: the screen is empty; standard error says why in one line.
    enum Screen { USAGE, NOTHING, SUMMARY, TRANSFER };
    struct Case {
        std::vector<std::string> words;  // the path names a file in the test's directory
        int exit_code;
        Screen screen;
        int unit;  // shown on the summary screen, or the synthesizer's for the transfer
        // Index into the titles and labels of summary_screen; read for SUMMARY rows only.
        int kind;
    };
    // The unit rows pin the range 17 to 32 at both ends: u17 and u32 are taken, while u16 and u33
    // fall back to 17. Blanks and a plus sign before the number are accepted and text after it is
    // ignored. Of two unit words the later one wins, and a word that is neither unit nor g changes
    // nothing.
    const Case cases[] = {
        {{}, 1, USAGE, 0, 0},
        {{"SET"}, 1, NOTHING, 0, 0},
        {{"SET.DAT"}, 1, NOTHING, 0, 0},
        {{"set.tmb.old"}, 1, NOTHING, 0, 0},
        {{"set."}, 1, NOTHING, 0, 0},
        {{"..\\SETS\\FILE"}, 1, NOTHING, 0, 0},
        {{"set.TMB"}, 0, SUMMARY, 17, 0},
        {{"set.Ptc"}, 0, SUMMARY, 17, 1},
        {{"set.tmb", "u17"}, 0, SUMMARY, 17, 0},
        {{"set.tmb", "u32"}, 0, SUMMARY, 32, 0},
        {{"set.tmb", "U20"}, 0, SUMMARY, 20, 0},
        {{"set.tmb", "u16"}, 0, SUMMARY, 17, 0},
        {{"set.tmb", "u33"}, 0, SUMMARY, 17, 0},
        {{"set.tmb", "u0"}, 0, SUMMARY, 17, 0},
        {{"set.tmb", "u-5"}, 0, SUMMARY, 17, 0},
        {{"set.tmb", "u"}, 0, SUMMARY, 17, 0},
        {{"set.tmb", "uabc"}, 0, SUMMARY, 17, 0},
        {{"set.tmb", "u274"}, 0, SUMMARY, 18, 0},  // 273 keeps its low byte 11H
        {{"set.tmb", "u \t+19x"}, 0, SUMMARY, 19, 0},
        {{"set.tmb", "Unit"}, 0, SUMMARY, 17, 0},
        {{"set.tmb", "u20", "u21"}, 0, SUMMARY, 21, 0},
        {{"set.tmb", "x", "u22"}, 0, SUMMARY, 22, 0},
        {{"set.tmb", "u20", "g", "x"}, 0, SUMMARY, 17, 0},  // three words: none looked at
        {{"set.tmb", "u20", "g"}, 0, TRANSFER, 20, 0},
        {{"set.tmb", "g", "u20"}, 0, TRANSFER, 20, 0},
        {{"set.tmb", "go"}, 0, TRANSFER, 17, 0},
        {{"set.tmb", "G", "u32"}, 0, TRANSFER, 32, 0},
        // A word that begins with "-" is an option, never a path or a unit.
        {{"set.tmb", "-g"}, 1, NOTHING, 0, 0},
        {{"--", "-x.tmb"}, 0, SUMMARY, 17, 0},
    };
    // The names to be refused exist too, with good contents, so a refusal comes from the name's
    // ending and not from a file that cannot be opened.
    for (const char* name :
         {"set.TMB", "set.Ptc", "set.tmb", "set.tmb.old", "set.", "SET", "SET.DAT", "-x.tmb"})
        write_file(dir.file(name), ONE_TIMBRE);

    for (const Case& c : cases) {
        std::vector<std::string> args = c.words;
        std::string trace = "memprep";
        for (const std::string& word : c.words) trace += " " + word;
        SCOPED_TRACE(trace);
        // Puts the path into the test's directory. The path with backslashes starts with "." and
        // goes to the program as written; "--" is no path, so the word after it is the one
        // changed.
        if (!args.empty() && args[0][0] != '.' && args[0] != "--") args[0] = dir.file(args[0]);
        if (args.size() > 1 && args[0] == "--") args[1] = dir.file(args[1]);

        char sim[40];
        // The device ID is one below the unit number: unit 17 gives 0x10, unit 20 gives 0x13 and
        // unit 32 gives 0x1F. Only TRANSFER rows pass the text on.
        std::snprintf(sim, sizeof sim, "unit_device_id=0x%02X", c.unit - 1);
        // The "n" ends a summary screen without a transfer. TRANSFER rows get it too: if the g
        // word failed to skip the question, this answer would stop the run and the output would
        // differ.
        const ProgramRun result = run(args, "n", c.screen == TRANSFER ? sim : "");
        EXPECT_EQ(result.exit_code, c.exit_code);
        switch (c.screen) {
            case USAGE:
                EXPECT_EQ(result.out, USAGE_SCREEN);
                break;
            case NOTHING:
                EXPECT_EQ(result.out, "");
                EXPECT_TRUE(
                    result.err.find("a set file's name ends in .tmb (timbres) or .ptc (patches)") !=
                        std::string::npos ||
                    result.err.find("unknown option \"-g\"") != std::string::npos)
                    << result.err;
                // The first line feed must be the last byte, which means one line. For empty text
                // both sides would equal npos, so it is the check above that demands a message.
                EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
                break;
            case SUMMARY:
                EXPECT_EQ(result.out, summary_screen(c.kind, c.unit, "One", 1, 0));
                break;
            // The output begins with the transfer, without summary or question. The set has one
            // record, accepted at its first try; a line for a second try would break the
            // comparison.
            case TRANSFER:
                // The simulated unit answers only its own device ID.
                EXPECT_EQ(result.out, "\n\n\n\x1B[K\tTIMBRE No. =   1    Try =  1\n\x1B[A");
                break;
        }
    }
}

TEST_F(Memprep, SummaryScreenShowsTheNameAndTheCounts) {
    struct Case {
        const char* what;
        std::string file;
        int kind;
        std::string name;
        int records, tones;
    };
    // In the 27-byte name the next byte is the count 42, the code of "*": a reader that looked
    // only for a zero byte would run on into the counts. Some literals are split because a hex
    // escape takes all hex digits that follow, so "\x40B" would be one escape.
    const Case cases[] = {
        {"a name ended by a zero byte", set_file("Ensemble Layers", 8, 4), 0, "Ensemble Layers", 8,
         4},
        {"a name of 27 bytes without a zero byte",
         set_file("ABCDEFGHIJKLMNOPQRSTUVWXYZ!", 42, 64) + "more bytes", 1,
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ!", 42, 64},
        {"counts of three digits", set_file("Big", 200, 255), 1, "Big", 200, 255},
        {"an empty name and a file of exactly 29 bytes", set_file("", 0, 1), 0, "", 0, 1},
        // The name is the file's Shift-JIS text: shown as its characters on
        // a UTF-8 console (the same bytes go to a Shift-JIS one, below).
        {"a Japanese name with half-width katakana",
         set_file("\x83\x73\x83\x41\x83\x6D \xB7\xDE\xC0\xB0", 1, 0), 0, "ピアノ ｷﾞﾀｰ", 1, 0},
        {"bytes without a character, and a lead byte cut off by the zero byte",
         set_file("A\xFF\x85\x40"
                  "B\x88",
                  1, 0),
         0, "A??@B?", 1, 0},
        // A name that would retitle and clear the terminal shows as text.
        {"escape sequences, a bell and DEL",
         set_file("\x1B]0;owned\a\x1B[2J\x7F"
                  "A\x01",
                  1, 0),
         0, "?]0;owned??[2J?A?", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The ending alone tells the program which kind of set it has, so the same bytes could be
        // shown under either title.
        const std::string path = dir.file(c.kind == 0 ? "set.tmb" : "set.ptc");
        write_file(path, c.file);
        const ProgramRun result = run({path}, "n");
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.out, summary_screen(c.kind, 17, c.name, c.records, c.tones));
    }
}

TEST_F(Memprep, SummaryScreenInShiftJis) {
    write_file(dir.file("set.ptc"), set_file("Live \x83\x73\x83\x41\x83\x6D", 16, 8));
    // Calls run_program directly because run() always adds the UTF-8 locale.
    const ProgramRun result =
        run_program(program_path("memprep"), {dir.file("set.ptc"), "u18"}, {"LC_ALL=C"}, "n");
    // Written as bytes, since the source text is UTF-8. The name's bytes must come out just as
    // they stand in the file.
    const std::string expected =
        "\x1B[2J\n\n   \x1B[43m "
        "\x82\x71\x82\x8F\x82\x8C\x82\x81\x82\x8E\x82\x84\x81\x40\x82\x63\x81\x7C\x82\x50\x82\x4F"
        "\x81\x5E"
        "\x82\x51\x82\x4F"
        " \x1B[32m\n\n\t\t"
        "\x82\x6F\x82\x81\x82\x86\x82\x8F\x82\x92\x82\x8D\x82\x81\x82\x8E\x82\x83\x82\x85\x81\x40"
        "\x82\x6C"
        "\x82\x8F\x82\x84\x82\x85"
        "      \x1B[37m\n\n\t\t\tUNIT NO  : 18\n\n\t\t\tSET NAME : Live \x83\x73\x83\x41\x83\x6D"
        "\n\n\t\t\tPATCH \x90\x94 : 16  \x8C\xC2"
        "\n\n\t\t\tTONE  \x90\x94 :  8  \x8C\xC2"
        "\n\n\t\t\a"
        "\x83\x5A\x83\x62\x83\x67\x83\x41\x83\x62\x83\x76\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81\x42"
        "\x81\x69"
        "\x82\x78\x81\x5E\x82\x6D\x81\x6A\x81\x48";
    EXPECT_EQ(result.out, expected);
}

// Traced through the name: 9BH gives "?", then "2J"; ESC gives "?", then "[2J"; 89H 9BH is one
// character and stays. 85H followed by 0AH is no character, so both become "?" and the line feed
// cannot break the line.
TEST_F(Memprep, ASetNameCannotSendCommandsToAShiftJisTerminal) {
    // A terminal in an 8-bit locale takes 9BH for CSI: a byte of 80H to
    // 9FH that begins no character is shown as "?", as ESC is; a
    // character whose second byte is 9BH stays whole.
    write_file(dir.file("set.ptc"), set_file("\x9B"
                                             "2J\x1B[2J\x89\x9B\x85\x0A"
                                             "A",
                                             16, 8));
    const ProgramRun result =
        run_program(program_path("memprep"), {dir.file("set.ptc")}, {"LC_ALL=C"}, "n");
    // Looks for the name's line only; the line feed at the end of the pattern proves that nothing
    // follows the "A".
    EXPECT_NE(result.out.find("SET NAME : ?2J?[2J\x89\x9B??A\n"), std::string::npos) << result.out;
}

TEST_F(Memprep, OnlyYAndNAnswerTheQuestion) {
    const std::string path = dir.file("set.tmb");
    // With both counts zero a yes has nothing to send, so the three line feeds after the question
    // are all that tells it from a no.
    write_file(path, set_file("Empty", 0, 0));
    const std::string screen = summary_screen(0, 17, "Empty", 0, 0);
    struct Case {
        const char* keys;
        std::string out;
    };
    // Other keys, a carriage return and line feed among them, are passed over without echo or a
    // repeated question, so these screens stay equal to the plain one.
    const Case cases[] = {
        {"xq 1\r\nN", screen},     {"n", screen},
        {"abc", screen},  // the end of the input answers no
        {"zY", screen + "\n\n\n"}, {"y", screen + "\n\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const ProgramRun result = run({path}, c.keys);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.out, c.out);
    }
}

// The point where the bytes run out decides how much is shown before the error: no summary if a
// count is missing, the full summary if only the records are. Each case exits with 1.
TEST_F(Memprep, ASetFileTooShortForItsCountsIsAFileError) {
    struct Case {
        const char* what;
        std::vector<std::string> words;
        std::string file;
        std::string out;
    };
    // Exactly the 29-byte header: it promises three records and two tones and holds none. The
    // shorter files are cut from it; at 28 bytes just the tone count is gone.
    const std::string counted = set_file("Counted", 3, 2);
    const Case cases[] = {
        {"28 bytes, on the summary screen", {}, counted.substr(0, 28), "\a\a File error "},
        // 29 bytes hold the counts; the transfer then finds no records.
        {"29 bytes",
         {},
         counted,
         summary_screen(0, 17, "Counted", 3, 2) + "\n\n\n\a\a File error "},
        {"20 bytes with the g option, in the transfer",
         {"g"},
         counted.substr(0, 20),
         "\a\a File error "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir.file("set.tmb"), c.file);
        std::vector<std::string> args = {dir.file("set.tmb")};
        args.insert(args.end(), c.words.begin(), c.words.end());
        // Only the 29-byte file gets as far as the question, and it needs the "y" to reach the
        // transfer.
        const ProgramRun result = run(args, "y");
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, c.out);
        EXPECT_NE(result.err.find("memprep: "), std::string::npos) << result.err;
    }
    // The name has a valid ending, so it passes the name check and fails at opening. The screen
    // shows the same text as for a short file; standard error gives the path and the reason.
    const ProgramRun missing = run({dir.file("none.ptc")}, "");
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.out, "\a\a File error ");
    EXPECT_NE(missing.err.find("memprep: cannot open \"" + dir.file("none.ptc") +
                               "\": No such file or directory\n"),
              std::string::npos)
        << missing.err;
}

}  // namespace
