// The screens' language: which catalog the locale variables ask for, the
// catalog file read as GNU gettext writes it, and the programs' screens
// run as a user runs them, in English and as designed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/catalog.h"
#include "host/console.h"
#include "support/run_program.h"

using namespace host;

namespace {

using Names = std::vector<std::string>;

struct LanguageCase {
    const char* what;
    const char* language;
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    Names expected;
};

const LanguageCase LANGUAGE_CASES[] = {
    {"LANG names English",
     nullptr,
     nullptr,
     nullptr,
     "en_US.UTF-8",
     {"en_US.UTF-8", "en_US", "en"}},
    {"a modifier is kept, then dropped",
     nullptr,
     nullptr,
     nullptr,
     "en_GB.UTF-8@oxford",
     {"en_GB.UTF-8@oxford", "en_GB@oxford", "en_GB", "en"}},
    {"LC_ALL wins over LC_MESSAGES and LANG", nullptr, "C", "en_US.UTF-8", "en_US.UTF-8", {}},
    {"LC_MESSAGES wins over LANG",
     nullptr,
     nullptr,
     "en_US.UTF-8",
     "ja_JP.UTF-8",
     {"en_US.UTF-8", "en_US", "en"}},
    {"an empty LC_ALL falls through", nullptr, "", nullptr, "en_US", {"en_US", "en"}},
    {"nothing set is the C locale", nullptr, nullptr, nullptr, nullptr, {}},
    {"POSIX", nullptr, nullptr, nullptr, "POSIX", {}},
    {"Japanese is the designed language", nullptr, nullptr, nullptr, "ja_JP.SJIS", {}},
    {"a locale without a catalog is tried",
     nullptr,
     nullptr,
     nullptr,
     "de_DE.UTF-8",
     {"de_DE.UTF-8", "de_DE", "de"}},
    {"LANGUAGE replaces the locale", "fr:en", nullptr, nullptr, "de_DE.UTF-8", {"fr", "en"}},
    {"LANGUAGE under C.UTF-8", "en", nullptr, nullptr, "C.UTF-8", {"en"}},
    {"C.UTF-8 alone keeps the designed texts", nullptr, nullptr, nullptr, "C.UTF-8", {}},
    {"LANGUAGE is ignored in the C locale", "en", nullptr, nullptr, "C", {}},
    {"LANGUAGE is ignored with nothing set", "en", nullptr, nullptr, nullptr, {}},
    {"the list stops at Japanese", "fr:ja:en", nullptr, nullptr, "en_US.UTF-8", {"fr"}},
    {"empty entries are passed over", ":en_US::", nullptr, nullptr, "de_DE", {"en_US", "en"}},
    {"a LANGUAGE of colons alone leaves the locale",
     ":",
     nullptr,
     nullptr,
     "en_US",
     {"en_US", "en"}},
};

TEST(CatalogLanguages, LocaleVariablesChooseTheCatalogs) {
    for (const auto& c : LANGUAGE_CASES)
        EXPECT_EQ(catalog_languages(c.language, c.lc_all, c.lc_messages, c.lang), c.expected)
            << c.what;
}

// A .mo file as msgfmt lays it out: the header, the two tables of
// (length, offset) pairs, then the strings, each ended by a NUL.
std::string mo_file(const std::vector<std::pair<std::string, std::string>>& entries,
                    bool big_endian) {
    std::string file;
    auto word = [&file, big_endian](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            const int shift = big_endian ? 8 * (3 - i) : 8 * i;
            file += static_cast<char>((value >> shift) & 0xFF);
        }
    };
    const auto count = static_cast<std::uint32_t>(entries.size());
    const std::uint32_t originals = 28;
    const std::uint32_t translations = originals + 8 * count;
    std::uint32_t strings = translations + 8 * count;
    word(0x950412DE);
    word(0);
    word(count);
    word(originals);
    word(translations);
    word(0);
    word(strings);
    std::string text;
    std::vector<std::uint32_t> table;
    for (int side = 0; side < 2; ++side) {
        for (const auto& entry : entries) {
            const std::string& s = side == 0 ? entry.first : entry.second;
            table.push_back(static_cast<std::uint32_t>(s.size()));
            table.push_back(strings + static_cast<std::uint32_t>(text.size()));
            text += s;
            text += '\0';
        }
    }
    for (std::uint32_t value : table) word(value);
    return file + text;
}

const std::vector<std::pair<std::string, std::string>> ENTRIES = {
    {"", "Content-Type: text/plain; charset=UTF-8\n"},
    {"使い方\n\n", "Usage\n\n"},
    {"\x1B[2J\n\n   \x1B[43m Ｒｏｌａｎｄ　Ｄ－１０／２０ ",
     "\x1B[2J\n\n   \x1B[43m Roland D-10/20 "},
    {"未訳", ""},
    {std::string("file\0files", 10), std::string("Datei\0Dateien", 13)},
    {"menu\x04Open", "Open it"},
};

// The tools' texts are English: the same rules, the list stopping at
// English or C instead of Japanese.
TEST(CatalogLanguages, TheToolsCatalogIsChosenByTheSameRulesUpToEnglish) {
    const struct {
        const char* what;
        const char* language;
        const char* lang;
        std::vector<std::string> expected;
    } cases[] = {
        {"Japanese", nullptr, "ja_JP.UTF-8", {"ja_JP.UTF-8", "ja_JP", "ja"}},
        {"English is the tools' own", nullptr, "en_US.UTF-8", {}},
        {"nothing set", nullptr, nullptr, {}},
        {"LANGUAGE under C.UTF-8", "ja", "C.UTF-8", {"ja"}},
        {"the list stops at English", "de:en:ja", "de_DE", {"de"}},
        {"LANGUAGE is ignored in the C locale", "ja", "C", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tool_catalog_languages(c.language, nullptr, nullptr, c.lang), c.expected)
            << c.what;
}

TEST(CatalogFile, TheMessagesAreReadInEitherByteOrder) {
    for (bool big_endian : {false, true}) {
        TempDir dir;
        write_file(dir.file("en.mo"), mo_file(ENTRIES, big_endian));
        // The header, an untranslated text, a plural form and a text with a
        // context are left out.
        const Catalog expected = {{ENTRIES[1].first, ENTRIES[1].second},
                                  {ENTRIES[2].first, ENTRIES[2].second}};
        EXPECT_EQ(read_catalog(dir.file("en.mo")), expected) << "big endian: " << big_endian;
    }
}

TEST(CatalogFile, AFileThatIsNoWholeCatalogGivesNoMessages) {
    const std::string whole = mo_file(ENTRIES, false);
    std::string bad_magic = whole;
    bad_magic[0] = 'x';
    std::string next_revision = whole;
    next_revision[6] = 2;  // major revision 2
    std::string offset_outside = whole;
    offset_outside[16] = '\xF0';  // the translations' table far beyond the end
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"header cut short", whole.substr(0, 20)},
        {"strings cut short", whole.substr(0, whole.size() - 12)},
        {"another magic number", bad_magic},
        {"an unknown major revision", next_revision},
        {"a table outside the file", offset_outside},
    };
    for (const auto& [what, bytes] : cases) {
        TempDir dir;
        write_file(dir.file("en.mo"), bytes);
        EXPECT_TRUE(read_catalog(dir.file("en.mo")).empty()) << what;
    }
    EXPECT_TRUE(read_catalog("/nonexistent/en.mo").empty());
}

const std::string DESIGNED_USAGE =
    "\n\nＭＥＭＰＵＴ．ＥＸＥ （Ｄ＿１０を初期化します。）\n\n使い方\n\n\tMEMPUT filename\n\n"
    "\t\t拡張子は”．ＩＮＴ”に固定です。（省略も可）\n\n";
const std::string ENGLISH_USAGE =
    "\n\nMEMPUT.EXE (initializes a D_10)\n\nUsage\n\n\tMEMPUT filename\n\n"
    "\t\tThe extension is always \".INT\" (it may be left out).\n\n";

struct ScreenCase {
    const char* what;
    std::vector<std::string> env;
    std::string expected;
};

// memput's usage screen, from the built program and the build tree's
// catalog, as the locale variables ask for it.
TEST(CatalogScreens, TheLocaleChoosesEnglishOrTheDesignedScreenByteForByte) {
    const ScreenCase cases[] = {
        {"LANG=en_US.UTF-8", {"LC_ALL=", "LANG=en_US.UTF-8"}, ENGLISH_USAGE},
        {"English without a codeset", {"LC_ALL=", "LANG=en_US"}, ENGLISH_USAGE},
        {"LANGUAGE=en beside C.UTF-8, the only locale a machine may have",
         {"LC_ALL=", "LANG=C.UTF-8", "LANGUAGE=en"},
         ENGLISH_USAGE},
        {"LC_MESSAGES over a Japanese LANG",
         {"LC_ALL=", "LANG=ja_JP.SJIS", "LC_MESSAGES=en_GB.UTF-8"},
         ENGLISH_USAGE},
        {"LANG=C",
         {"LC_ALL=", "LANG=C", "LANGUAGE=en"},
         encode_text(DESIGNED_USAGE, ConsoleEncoding::SHIFT_JIS)},
        {"a Japanese UTF-8 locale", {"LC_ALL=", "LANG=ja_JP.UTF-8"}, DESIGNED_USAGE},
        {"a language without a catalog", {"LC_ALL=", "LANG=de_DE.UTF-8"}, DESIGNED_USAGE},
    };
    for (const auto& c : cases) {
        const ProgramRun run = run_program(program_path("memput"), {}, c.env, "");
        EXPECT_EQ(run.out, c.expected) << c.what;
        // The usage screen: the command line was refused.
        EXPECT_EQ(run.exit_code, 1) << c.what;
    }
}

// The tools' own texts follow the locale too: Japanese under a Japanese
// locale, their English under C. A backup by memread, compared, converted,
// loaded into a synthesizer that never takes the first tone, compared
// again and loaded whole: the lines of each step, and a file error.
TEST(CatalogScreens, TheToolsSpeakJapaneseUnderAJapaneseLocale) {
    struct ToolCase {
        const char* what;
        std::vector<std::string> env;
        const char* help_start;
        const char* result;
        const char* equal;
        const char* converted;
        const char* load_failure;
        const char* hint;
        const char* different;
        const char* loaded;
        const char* file_error_start;
        const char* file_error_end;  // after the C library's reason
    };
    const ToolCase cases[] = {
        {"LANG=ja_JP.UTF-8",
         {"LC_ALL=", "LANG=ja_JP.UTF-8"},
         "使い方: memload [オプション]... ファイル\n",
         "\nBACKUP.INT を書きました: 23581 バイト、メモリーを 180 回のリクエストで"
         "読みました（どのバイトも 2 回読んで同じでした）。\n",
         "\n一致: シンセサイザーはファイルの 22022 バイトを保持しています。\n",
         "backup.syx: 23562 バイトを書きました\n",
         "tone memory i01 \"Soft Bell \": 5 回送っても同じ内容が読み戻せません\n",
         "memload: 最初のレコードが 5 回送っても同じに読み戻せません（ユニット番号は 17 か、",
         "\ntone memory i01: ファイルは \"Soft Bell \"、シンセサイザーは \"Roft Bell \"、1 バイトが"
         "異なります\n相違あり: 1 レコード（1 バイト）、比較したのは 22022 バイト。\n",
         "ティンバー 128 個、パッチ 128 個、トーン 64 個、リズム・キー 85 個とシステムエリアを"
         "書き込んで確かめました（",
         "memcomp: nosuch.syx: ",
         "。何も比較していません\n"},
        {"LANG=C",
         {"LC_ALL=", "LANG=C"},
         "Usage: memload [OPTION]... FILE\n",
         "\nWrote BACKUP.INT: 23581 bytes, the memory read in 180 requests, every byte read "
         "twice alike.\n",
         "\nEqual: the synthesizer holds the file's 22022 bytes.\n",
         "backup.syx: 23562 bytes written\n",
         "tone memory i01 \"Soft Bell \": did not read back equal in 5 sends\n",
         "memload: the first record never read back equal in 5 sends (is it at unit 17, ",
         "\ntone memory i01: file \"Soft Bell \", synthesizer \"Roft Bell \", 1 byte differs\n"
         "Different: 1 record (1 byte) of the 22022 bytes compared.\n",
         "Wrote and verified 128 timbres, 128 patches, 64 tones, 85 rhythm keys and the system "
         "area in ",
         "memcomp: nosuch.syx: ",
         "; nothing compared\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun help = run_program(program_path("memload"), {"--help"}, c.env, "");
        EXPECT_EQ(help.out.rfind(c.help_start, 0), 0u) << help.out;
        EXPECT_EQ(help.exit_code, 0);

        TempDir dir;
        std::vector<std::string> env = c.env;
        env.push_back("MPU_PORT=sim:" + dir.file("d10.state"));
        const auto run = [&](const char* program, const std::vector<std::string>& args) {
            return run_program(program_path(program), args, env, "", dir.path());
        };
        const ProgramRun backup = run("memread", {"--verify", "backup"});
        EXPECT_NE(backup.out.find(c.result), std::string::npos) << backup.out;
        EXPECT_EQ(backup.exit_code, 0);
        const ProgramRun equal = run("memcomp", {"BACKUP.INT"});
        EXPECT_NE(equal.out.find(c.equal), std::string::npos) << equal.out;
        EXPECT_EQ(equal.exit_code, 0);
        const ProgramRun conversion = run("memconv", {"BACKUP.INT", "backup.syx"});
        EXPECT_EQ(conversion.out, c.converted);
        EXPECT_EQ(conversion.exit_code, 0);

        // A synthesizer that never takes the first tone: the record named,
        // the hint, and the byte that stayed other found by memcomp.
        env.push_back("MPU_SIM=ignore_write_address=080000");
        const ProgramRun failed = run("memload", {"backup.syx"});
        EXPECT_NE(failed.out.find(c.load_failure), std::string::npos) << failed.out;
        EXPECT_NE(failed.err.find(c.hint), std::string::npos) << failed.err;
        EXPECT_EQ(failed.exit_code, 1);
        env.pop_back();
        const ProgramRun different = run("memcomp", {"backup.syx"});
        EXPECT_NE(different.out.find(c.different), std::string::npos) << different.out;
        EXPECT_EQ(different.exit_code, 1);
        const ProgramRun loaded = run("memload", {"backup.syx"});
        EXPECT_NE(loaded.out.find(c.loaded), std::string::npos) << loaded.out;
        EXPECT_EQ(loaded.exit_code, 0);

        // The reason is the C library's, in the language it has for the
        // locale on this machine.
        const ProgramRun missing = run("memcomp", {"nosuch.syx"});
        EXPECT_EQ(missing.err.rfind(c.file_error_start, 0), 0u) << missing.err;
        EXPECT_GT(missing.err.size(),
                  std::strlen(c.file_error_start) + std::strlen(c.file_error_end))
            << missing.err;
        EXPECT_EQ(missing.err.substr(missing.err.size() - std::strlen(c.file_error_end)),
                  c.file_error_end)
            << missing.err;
        EXPECT_EQ(missing.exit_code, 1);
    }
}

bool ascii(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// A backup, a set-up and a restore in English: every screen on the way is
// ASCII, so no designed text was left untranslated, and each says in
// English how it ended.
TEST(CatalogScreens, TheMainJobIsEnglishThroughout) {
    TempDir dir;
    const std::vector<std::string> env = {"LC_ALL=", "LANG=en_US.UTF-8",
                                          "MPU_PORT=sim:" + dir.file("d10.state")};
    const std::string set_path = std::string(D10_SOURCE_DIR) + "/sets/demo.tmb";
    struct Step {
        const char* program;
        std::vector<std::string> args;
        const char* keys;
        const char* ending;
    };
    const Step steps[] = {
        {"memgrab", {"backup"}, "", "Finished              92  blocks received."},
        {"memput", {"backup"}, " ", "\tSend block no.   92\n"},
        {"memprep", {set_path}, "y", "Multi Timbral Mode"},
    };
    for (const auto& step : steps) {
        const ProgramRun run =
            run_program(program_path(step.program), step.args, env, step.keys, dir.path());
        EXPECT_TRUE(ascii(run.out)) << step.program << ":\n" << run.out;
        EXPECT_NE(run.out.find(step.ending), std::string::npos) << step.program << ":\n" << run.out;
        EXPECT_EQ(run.exit_code, 0) << step.program;
    }
}

}  // namespace
