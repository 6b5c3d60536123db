// The file tools and the simulator in the user's language: a typical
// refusal and a result line of each, and the host's and the built-in
// simulator's words they show, under a Japanese locale and under C.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bank_fixtures.h"
#include "support/run_program.h"

namespace {

struct ToolLine {
    const char* program;
    std::vector<std::string> args;
    bool on_stderr;
    int exit_code;
    const char* japanese;  // a line the run shows, whole or its start
    const char* english;
    std::vector<std::string> env = {};  // besides the locale
};

constexpr const char* OUTSIDE_JSON =
    R"({"file":"outside.syx","kind":"syx","model":"no known model","fits":[],"messages":1,)"
    R"("areas":[{"name":"unknown area","address":"00 00 00","size":1}],"records":[],)"
    R"("problems":[{"offset":0,"what":"1 byte at 00 00 00 outside every area of the D-10"}]})"
    "\n";

TEST(CatalogFileTools, EachToolsRefusalAndResultFollowTheLocale) {
    TempDir dir;
    const std::string backup = bank_fixtures::make_backup(dir);
    write_file(dir.file("bad.txt"), "set \"Bad\"\ntimbre 80\n");
    write_file(dir.file("bad.json"),
               R"({"format": "D-10 bank", "sections": [{"record": "patch:A-11", )"
               R"("parameters": {"level": 3}}]})");
    // One byte at 00 00 00, in no model's area.
    const char outside[] = "\xF0\x41\x10\x16\x12\x00\x00\x00\x01\x7F\xF7";
    write_file(dir.file("outside.syx"), std::string(outside, sizeof outside - 1));
    // A DT1 to 05 00 00 whose checksum is wrong.
    const char bad_sum[] = "\xF0\x41\x10\x16\x12\x05\x00\x00\x01\x70\xF7";
    write_file(dir.file("badsum.syx"), std::string(bad_sum, sizeof bad_sum - 1));
    write_file(dir.file("plain.bin"), "hello");
    // One byte at 30 00 00, beyond every model's memory.
    const char far[] = "\xF0\x41\x10\x16\x12\x30\x00\x00\x01\x4F\xF7";
    write_file(dir.file("far.syx"), std::string(far, sizeof far - 1));
    for (const char* part : {"a11.tmb", "a11.syx"})
        ASSERT_EQ(run_program(program_path("memconv"), {"--only", "timbres:A-11", backup, part}, {},
                              "", dir.path())
                      .exit_code,
                  0);
    const ToolLine lines[] = {
        {"memconv",
         {"--force", "BACKUP.INT", "all.tmb"},
         true,
         0,
         "memconv: BACKUP.INT: トーン 26 個がセットでは i01 から順に新しい番号になります"
         "（i07 → i06 など。--verbose で一つずつ示します）\n",
         "memconv: BACKUP.INT: 26 tones take new numbers in the set, from i01 on in their order "
         "(i07 -> i06, ...; --verbose lists them)\n"},
        {"memconv",
         {"--unit", "5", "BACKUP.INT", "x.syx"},
         true,
         1,
         "memconv: ユニット番号 \"5\" は使えません: ユニットは 17 から 32 です"
         "（オプションの一覧は memconv --help）\n",
         "memconv: bad unit number \"5\": a unit is 17 to 32 (memconv --help lists the options)\n"},
        {"memlist",
         {"BACKUP.INT"},
         false,
         0,
         "BACKUP.INT: ハンドシェイクダンプ（.INT）、D-10/D-20、メッセージ 92 個\n",
         "BACKUP.INT: handshake dump (.INT), D-10/D-20, 92 messages\n"},
        {"memlist",
         {"bad.json"},
         true,
         1,
         "memlist: bad.json: sections[0] (patch:A-11), \"level\": memlist --record "
         "が示す形の文字列が要ります\n",
         "memlist: bad.json: sections[0] (patch:A-11), \"level\": a string, as memlist --record "
         "shows it\n"},
        // The area's name in Japanese, its column as wide as an English one.
        {"memlist",
         {"outside.syx"},
         false,
         1,
         "    不明なエリア             00 00 00  1 バイト\n",
         "    unknown area             00 00 00  1 byte\n"},
        // The data layer's problems in the listing's language; in JSON, for
        // scripts, English whatever the locale.
        {"memlist",
         {"outside.syx"},
         false,
         1,
         "    オフセット 0: 1 バイト（00 00 00 から）は D-10 のどのエリアにも入りません\n",
         "    offset 0: 1 byte at 00 00 00 outside every area of the D-10\n"},
        {"memlist",
         {"badsum.syx"},
         false,
         1,
         "    オフセット 0: DT1（宛先 05 00 00）のチェックサムが合いません\n",
         "    offset 0: wrong checksum in DT1 to 05 00 00\n"},
        {"memlist", {"--json", "outside.syx"}, false, 1, OUTSIDE_JSON, OUTSIDE_JSON},
        {"memcomp",
         {"plain.bin"},
         true,
         1,
         "memcomp: plain.bin: エクスクルーシブメッセージでも、ＭＩＤＩファイルでも、"
         "セットファイルでもありません。何も比較していません\n",
         "memcomp: plain.bin: neither exclusive messages, nor a MIDI file, nor a set file; "
         "nothing compared\n"},
        {"memcomp",
         {"far.syx"},
         true,
         1,
         "memcomp: far.syx: 0 バイト目: 30 00 00 へのデータが D-10/D-20 のメモリーの外です"
         "（ほかの機種のバンク？）。何も比較していません\n",
         "memcomp: far.syx: byte 0: data for 30 00 00, outside the D-10/D-20's memory (a bank for "
         "another model?); nothing compared\n"},
        {"memlist",
         {"--diff", "a11.syx", "BACKUP.INT"},
         false,
         0,
         "両方が持つ部分は同じデータです\n",
         "the same data in what both hold\n"},
        {"memlist",
         {"--bytes", "BACKUP.INT"},
         true,
         1,
         "memlist: --bytes は --diff と一緒に使います（オプションの一覧は memlist --help）\n",
         "memlist: --bytes goes with --diff (memlist --help lists the options)\n"},
        {"memedit",
         {"-n", "a11.tmb", "timbre:A-11 key shift=3"},
         false,
         0,
         "a11.tmb: 書きませんでした（--dry-run）\n",
         "a11.tmb: not written (--dry-run)\n"},
        {"memedit",
         {"a11.tmb", "timbre:A-11 keyshift"},
         true,
         1,
         "memedit: \"timbre:A-11 keyshift\": 設定は「レコード 名前=値」の形です"
         "（'patch:A-11 reverb type=Plate'）\n",
         "memedit: \"timbre:A-11 keyshift\": a setting is RECORD NAME=VALUE ('patch:A-11 reverb "
         "type=Plate')\n"},
        {"mkset",
         {"bad.txt", "bad.tmb"},
         true,
         1,
         "mkset: bad.txt:2: バイト 80 は 7F を超えています\n",
         "mkset: bad.txt:2: byte 80 is above 7F\n"},
        // A port that hangs up at once: the console line, then the failure.
        {"d10sim",
         {"--port", "/dev/null"},
         false,
         0,
         "d10sim: \"/dev/null\" で動いています\n",
         "d10sim: playing on \"/dev/null\"\n"},
        // No JACK server to reach, for jackd's libjack or PipeWire's: the
        // note's start, as the two say what to start differently.
        {"memcomp",
         {"--list-ports"},
         true,
         0,
         "JACK: JACK サーバーが動いていません",
         "JACK: no JACK server is running",
         {"JACK_DEFAULT_SERVER=d10test-none", "XDG_RUNTIME_DIR=/nonexistent/d10test"}},
        {"memread",
         {"x.syx"},
         true,
         2,
         "memread: MPU_SIM: 値 \"maybe\" は設定 \"active_sensing\" には使えません\n",
         "memread: MPU_SIM: bad value \"maybe\" for setting \"active_sensing\"\n",
         {"MPU_PORT=sim", "MPU_SIM=active_sensing=maybe"}},
        {"d10sim",
         {"--dump-after", "soon"},
         true,
         1,
         "d10sim: --dump-after は秒数を取ります: \"soon\" は秒数ではありません"
         "（オプションの一覧は d10sim --help）\n",
         "d10sim: --dump-after takes seconds, not \"soon\" (d10sim --help lists the options)\n"},
    };
    for (const bool japanese : {true, false}) {
        for (const ToolLine& line : lines) {
            std::vector<std::string> env = line.env;
            env.insert(env.end(), {"LC_ALL=", japanese ? "LANG=ja_JP.UTF-8" : "LANG=C"});
            const std::string program = std::string(line.program) == "mkset"
                                            ? std::string(D10_BINARY_DIR) + "/tools/mkset"
                                            : program_path(line.program);
            const ProgramRun run = run_program(program, line.args, env, "", dir.path());
            const std::string& shown = line.on_stderr ? run.err : run.out;
            const std::string expected = japanese ? line.japanese : line.english;
            const std::string what = std::string(line.program) + " " + line.args.back() +
                                     (japanese ? " (Japanese)" : " (C)");
            EXPECT_NE(("\n" + shown).find("\n" + expected), std::string::npos) << what << ":\n"
                                                                               << shown;
            EXPECT_EQ(run.exit_code, line.exit_code) << what << ":\n" << run.err;
        }
    }
}

}  // namespace
