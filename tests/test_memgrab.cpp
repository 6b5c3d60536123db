#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "memgrab/memgrab.h"
#include "simstack/state_file.h"
#include "support/run_program.h"
#include "support/sim_bench.h"

using namespace midi;
using namespace host;
using namespace ports;
using namespace synth;
using namespace simstack;
using namespace memgrab;

namespace {

// MIDI IN from a script of turns, MIDI OUT recorded. Like a synthesizer
// in a handshake, the script sends its next turn only once the reply to the
// last one is out. At the start of each reply it notes how much had reached
// the dump file and the screen by then.
class ScriptedMidi : public MidiLink {
  public:
    struct Reply {
        std::uint8_t command;
        long file_bytes;
        long screen_bytes;
    };

    // With `start_after_idle_polls`, the first turn waits until the program
    // has polled an empty input that long, as the user presses ENTER once the
    // instructions show.
    explicit ScriptedMidi(std::deque<Bytes> turns, long start_after_idle_polls = 0)
        : turns_(std::move(turns)), start_after_(start_after_idle_polls) {
        if (start_after_ == 0) next_turn();
    }

    Bytes sent;
    std::vector<Reply> replies;
    FILE* stream = nullptr;

    void port_access(bool idle_poll, bool) override {
        // The receiver waits without end for an EOD; a script without one
        // is a broken test.
        starved_ = idle_poll && midi_in_.empty() ? starved_ + 1 : 0;
        if (start_after_ != 0 && starved_ == start_after_) {
            start_after_ = 0;
            next_turn();
        }
        if (starved_ > 10000000) throw std::runtime_error("the script ran out before its EOD");
    }
    bool can_send() override { return true; }
    void send(std::uint8_t byte) override {
        sent.push_back(byte);
        // The command byte of an ACK or ERR: offset 4 of the reply.
        if (sent.size() % 6 == 5) {
            std::fflush(stream);
            replies.push_back({byte, std::ftell(stream), std::ftell(stdout)});
        }
        if (sent.size() % 6 == 0) next_turn();
    }
    bool receive(std::uint8_t& byte) override {
        if (midi_in_.empty()) return false;
        byte = midi_in_.front();
        midi_in_.pop_front();
        return true;
    }
    void pause_us(std::uint32_t) override {}

  private:
    void next_turn() {
        if (turns_.empty()) return;
        midi_in_.insert(midi_in_.end(), turns_.front().begin(), turns_.front().end());
        turns_.pop_front();
    }

    std::deque<Bytes> turns_;
    std::deque<std::uint8_t> midi_in_;
    long start_after_;
    long starved_ = 0;
};

struct Reception {
    std::string screen;
    Bytes file;
    std::vector<ScriptedMidi::Reply> replies;
    int result;
    std::int16_t next_byte;  // what the interface still held behind the EOD
};

Reception receive(const std::vector<Bytes>& turns) {
    ScriptedMidi midi(std::deque<Bytes>(turns.begin(), turns.end()));
    Mpu401 mpu(midi, InterfaceState{false, true});
    set_machine_services(&mpu);
    set_console_encoding(ConsoleEncoding::SHIFT_JIS);
    TempDir dir;
    const std::string path = dir.file("DUMP.INT");
    FILE* stream = std::fopen(path.c_str(), "wb");
    midi.stream = stream;
    Reception reception;
    testing::internal::CaptureStdout();
    try {
        reception.result = receive_dump(stream);
    } catch (const std::exception& e) {
        reception.result = -1;
        ADD_FAILURE() << e.what();
    }
    reception.screen = testing::internal::GetCapturedStdout();
    std::fclose(stream);
    const std::string content = read_file(path);
    reception.file.assign(content.begin(), content.end());
    reception.replies = midi.replies;
    reception.next_byte = mpu_read();
    set_machine_services(nullptr);
    return reception;
}

const Bytes TIMBRES = {0x00, 0x05, 0x18, 0x32, 0x02, 0x02, 0x00, 0x00};

std::vector<Bytes> small_dump() {
    return {wsd_message(), dat_message(0x05, 0x00, 0x00, TIMBRES),
            dat_message(0x10, 0x00, 0x00, {0x40, 0x00, 0x05}), eod_message()};
}

std::string block(int n) {
    char text[64];
    std::snprintf(text, sizeof text, "ブロック　%4d  を受信，", n);
    return sjis(text);
}

std::string accepted(int n, const char* kind, std::size_t length) {
    char text[64];
    if (std::string(kind) == "EOD") {
        std::snprintf(text, sizeof text, "  ＥＯＤ  　%4d  バイト\n", static_cast<int>(length));
        return block(n) + sjis(text);
    }
    std::snprintf(text, sizeof text, "  %4d  バイト\n", static_cast<int>(length));
    return block(n) + sjis(std::string(kind) == "WSD" ? "  ＷＳＤ " : "  ＤＡＴ  ") + sjis(text);
}

std::string accepted_small_dump(int first_block = 1) {
    const std::vector<Bytes> dump = small_dump();
    return accepted(first_block, "WSD", dump[0].size()) +
           accepted(first_block + 1, "DAT", dump[1].size()) +
           accepted(first_block + 2, "DAT", dump[2].size()) +
           accepted(first_block + 3, "EOD", dump[3].size());
}

const std::string COMMUNICATION_ERROR = "MIDI COMUNICATION ERROR\n";
const std::string COMMAND_ERROR = sjis("  コマンド・エラー\n");
const std::string CHECKSUM_ERROR = sjis("  ＤＡＴ  ") + sjis("  チェックサムエラー\n");

TEST(Reception, AWholeDumpIsWrittenAndEveryMessageAcknowledgedAfterItsLine) {
    const std::vector<Bytes> dump = small_dump();
    const Reception r = receive(dump);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.screen, accepted_small_dump());
    EXPECT_EQ(r.file, joined(dump));
    EXPECT_EQ(program.block_number, 5);
    EXPECT_EQ(program.total_bytes, static_cast<std::int64_t>(joined(dump).size()));
    ASSERT_EQ(r.replies.size(), 4u);
    long file_bytes = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        file_bytes += static_cast<long>(dump[i].size());
        EXPECT_EQ(r.replies[i].command, 0x43);
        // Written and shown before its ACK.
        EXPECT_EQ(r.replies[i].file_bytes, file_bytes);
    }
    EXPECT_EQ(r.replies[3].screen_bytes, static_cast<long>(r.screen.size()));
}

TEST(Reception, TheCountersCountOnPast32767Blocks) {
    std::vector<Bytes> turns = {wsd_message()};
    // Each DAT at an address of its own, as in a dump: an equal message
    // right behind another is a repetition.
    for (int n = 2; n <= 40001; ++n)
        turns.push_back(dat_message(static_cast<std::uint8_t>(n >> 14),
                                    static_cast<std::uint8_t>((n >> 7) & 0x7F),
                                    static_cast<std::uint8_t>(n & 0x7F), {0x01}));
    turns.push_back(eod_message());
    const Reception r = receive(turns);
    EXPECT_EQ(r.result, 0);
    EXPECT_NE(r.screen.find(accepted(32768, "DAT", turns[1].size())), std::string::npos);
    const std::string last = accepted(40002, "EOD", turns.back().size());
    EXPECT_EQ(r.screen.substr(r.screen.size() - std::min(r.screen.size(), last.size())), last);
    EXPECT_EQ(program.block_number, 40003);
    EXPECT_EQ(program.total_bytes, static_cast<std::int64_t>(joined(turns).size()));
}

TEST(Reception, BadMessagesAreAnsweredWithErrAndNeverWritten) {
    const std::vector<Bytes> dump = small_dump();
    Bytes bad_checksum = dump[1];
    bad_checksum[bad_checksum.size() - 2] ^= 0x01;
    Bytes other_unit = dump[0];
    other_unit[2] = 0x11;
    Bytes inner_f0 = dump[1];
    inner_f0.insert(inner_f0.begin() + 7, 0xF0);
    Bytes high_byte = dump[1];
    high_byte[8] = 0x80;
    Bytes wrong_maker = dump[0];
    wrong_maker[1] = 0x43;
    // 301 bytes: one more than the buffer holds.
    const Bytes too_long = dat_message(0x08, 0x00, 0x00, Bytes(291, 0x01));
    const Bytes no_data = {0xF0, 0x41, 0x10, 0x16, 0x42, 0xF7};
    Bytes wsd_checksum = dump[0];
    wsd_checksum[9] ^= 0x01;
    Bytes wsd_short = dump[0];
    wsd_short.erase(wsd_short.begin() + 6);  // a lost 00: the sum is still right
    Bytes dat_as_wsd = dump[1];
    dat_as_wsd[4] = 0x40;
    const Bytes eod_with_byte = {0xF0, 0x41, 0x10, 0x16, 0x45, 0x45, 0xF7};

    const struct {
        const char* name;
        Bytes bad;
        std::string outcome;
    } cases[] = {
        {"wrong checksum", bad_checksum, CHECKSUM_ERROR},
        {"DAT without a byte behind its command", no_data, CHECKSUM_ERROR},
        {"another unit", other_unit, COMMUNICATION_ERROR},
        {"another maker", wrong_maker, COMMUNICATION_ERROR},
        {"F0 inside", inner_f0, COMMUNICATION_ERROR},
        {"byte of 80 or above", high_byte, COMMUNICATION_ERROR},
        {"longer than 300 bytes", too_long, COMMUNICATION_ERROR},
        {"WSD with a wrong checksum", wsd_checksum, COMMUNICATION_ERROR},
        {"WSD a byte short", wsd_short, COMMUNICATION_ERROR},
        {"DAT whose command byte became WSD", dat_as_wsd, COMMUNICATION_ERROR},
        {"EOD with a byte behind its command", eod_with_byte, COMMUNICATION_ERROR},
        {"RJC", {0xF0, 0x41, 0x10, 0x16, 0x4F, 0xF7}, COMMAND_ERROR},
        {"ACK", {0xF0, 0x41, 0x10, 0x16, 0x43, 0xF7}, COMMAND_ERROR},
        {"RQ1", roland_message(0x11, {0x05, 0, 0, 0, 0, 8}), COMMAND_ERROR},
        {"ends before its command byte", {0xF0, 0x41, 0x10, 0xF7}, COMMAND_ERROR},
        {"only F0 F7", {0xF0, 0xF7}, COMMAND_ERROR},
    };
    for (const auto& c : cases) {
        // The bad message first, as the very first message, then the whole dump.
        std::vector<Bytes> turns = dump;
        turns.insert(turns.begin(), c.bad);
        const Reception r = receive(turns);
        EXPECT_EQ(r.screen, block(1) + c.outcome + accepted_small_dump()) << c.name;
        EXPECT_EQ(r.file, joined(dump)) << c.name;
        ASSERT_EQ(r.replies.size(), 5u) << c.name;
        EXPECT_EQ(r.replies[0].command, 0x4E) << c.name;
        EXPECT_EQ(r.replies[0].file_bytes, 0) << c.name;
    }
}

TEST(Reception, TheRepetitionOfARejectedMessageIsShownUnderTheSameNumberAndStoredOnce) {
    const std::vector<Bytes> dump = small_dump();
    Bytes bad = dump[1];
    bad[9] ^= 0x10;
    const Reception r = receive({dump[0], bad, dump[1], dump[2], dump[3]});
    EXPECT_EQ(r.screen, accepted(1, "WSD", dump[0].size()) + block(2) + CHECKSUM_ERROR +
                            accepted(2, "DAT", dump[1].size()) +
                            accepted(3, "DAT", dump[2].size()) +
                            accepted(4, "EOD", dump[3].size()));
    EXPECT_EQ(r.file, joined(dump));
}

// The ACK lost on the cable: the synthesizer sends the same message again
// after its reply wait. It is answered again, shown under the number the
// next message takes, and neither written nor counted a second time.
TEST(Reception, AMessageRepeatedAfterALostAckIsAcknowledgedAgainAndStoredOnce) {
    const std::vector<Bytes> dump = small_dump();
    Bytes damaged_repetition = dump[1];
    damaged_repetition[9] ^= 0x10;
    const struct {
        const char* name;
        std::vector<Bytes> turns;
        std::string screen;
    } cases[] = {
        {"the WSD",
         {dump[0], dump[0], dump[1], dump[2], dump[3]},
         accepted(1, "WSD", dump[0].size()) + accepted(2, "WSD", dump[0].size()) +
             accepted(2, "DAT", dump[1].size()) + accepted(3, "DAT", dump[2].size()) +
             accepted(4, "EOD", dump[3].size())},
        {"a DAT twice, the second time damaged and sent again",
         {dump[0], dump[1], dump[1], damaged_repetition, dump[1], dump[2], dump[3]},
         accepted(1, "WSD", dump[0].size()) + accepted(2, "DAT", dump[1].size()) +
             accepted(3, "DAT", dump[1].size()) + block(3) + CHECKSUM_ERROR +
             accepted(3, "DAT", dump[1].size()) + accepted(3, "DAT", dump[2].size()) +
             accepted(4, "EOD", dump[3].size())},
    };
    for (const auto& c : cases) {
        const Reception r = receive(c.turns);
        EXPECT_EQ(r.result, 0) << c.name;
        EXPECT_EQ(r.screen, c.screen) << c.name;
        EXPECT_EQ(r.file, joined(dump)) << c.name;
        EXPECT_EQ(program.block_number, 5) << c.name;
        EXPECT_EQ(program.total_bytes, static_cast<std::int64_t>(joined(dump).size())) << c.name;
        ASSERT_EQ(r.replies.size(), c.turns.size()) << c.name;
        for (std::size_t i = 0; i < c.turns.size(); ++i)
            EXPECT_EQ(r.replies[i].command, c.turns[i] == damaged_repetition ? 0x4E : 0x43)
                << c.name << ", reply " << i;
    }
}

TEST(Reception, ErrGoesOutBeforeTheCommunicationErrorText) {
    Bytes other_unit = small_dump()[0];
    other_unit[2] = 0x11;
    std::vector<Bytes> turns = small_dump();
    turns.insert(turns.begin(), other_unit);
    const Reception r = receive(turns);
    ASSERT_FALSE(r.replies.empty());
    EXPECT_EQ(r.replies[0].screen_bytes, static_cast<long>(block(1).size()));
}

TEST(Reception, BytesOutsideMessagesAreIgnoredAndNothingBehindTheEodIsRead) {
    const std::vector<Bytes> dump = small_dump();
    std::vector<Bytes> turns;
    for (const Bytes& message : dump) turns.push_back(joined({{0x00, 0xF7, 0x41, 0x7F}, message}));
    turns.push_back({0xF7, 0x12});
    const Reception r = receive(turns);
    EXPECT_EQ(r.screen, accepted_small_dump());
    EXPECT_EQ(r.file, joined(dump));
    // The first byte behind the EOD is still in the interface.
    EXPECT_EQ(r.next_byte, 0xF7);
}

TEST(Reception, AMessageOfExactly300BytesIsTakenWhole) {
    const Bytes big = dat_message(0x08, 0x00, 0x00, Bytes(290, 0x01));
    ASSERT_EQ(big.size(), 300u);
    const Reception r = receive({wsd_message(), big, eod_message()});
    EXPECT_EQ(r.file, joined({wsd_message(), big, eod_message()}));
    EXPECT_NE(r.screen.find(sjis("   300  バイト\n")), std::string::npos);
}

TEST(Reception, AMessageThatRunsIntoTheNextBehindALostF7IsRejectedAndReceptionGoesOn) {
    const std::vector<Bytes> dump = small_dump();
    Bytes lost_f7 = dat_message(0x08, 0x00, 0x00, Bytes(256, 0x02));
    lost_f7.pop_back();
    const Bytes next = dat_message(0x08, 0x02, 0x00, Bytes(256, 0x03));
    const Reception r = receive({dump[0], joined({lost_f7, next}), next, dump[3]});
    EXPECT_EQ(r.screen, accepted(1, "WSD", dump[0].size()) + block(2) + COMMUNICATION_ERROR +
                            accepted(2, "DAT", next.size()) + accepted(3, "EOD", dump[3].size()));
    EXPECT_EQ(r.file, joined({dump[0], next, dump[3]}));
}

// The whole program.
const std::string USAGE = sjis(
    "\n\nＭＥＭＧＲＡＢ．ＥＸＥ （Ｄ＿１０の初期化データを作成します。）\n\n"
    "使い方\n\n"
    "\tMEMGRAB filename\n\n"
    "\t\t拡張子は”．ＩＮＴ”に固定です。（省略も可）\n\n");
const std::string INSTRUCTIONS = sjis(
    "\n\n\n\nＤ－１０の操作方法\n\n\n"
    "    1.ユニットナンバーを１７にする．\n\n"
    "    2.｢DATA TRANSFER」を押す．\n\n"
    "    3.｢DISPLAY｣を押して「Handshake Bulk｣の画面に切り替える．\n\n"
    "    4.左カーソル・ボタンを押して，「H-shake Dump sel」とする\n\n"
    "    5.転送データ\"ALL\"を選択する．\n\n"
    "    6.｢ENTER｣を押す．\n\n\n\n");
const std::string QUESTION =
    sjis("\n\n同名のファイルが存在しています\n\n\a") + sjis("上書きしていいですか（Ｙ／Ｎ）？");
const std::string OPEN_FAILED = sjis("\n\nファイルをオープン出来ません\n\n\a");
const std::string FILE_ERROR = "\n\n\t\aFile error\n\n";

SynthMemory state_memory(const std::string& path, InterfaceState* interface = nullptr) {
    SynthMemory memory;
    InterfaceState state{};
    std::string error;
    EXPECT_TRUE(load_sim_state(path, memory, state, error)) << error;
    if (interface != nullptr) *interface = state;
    return memory;
}

TEST(MemgrabProgram, BacksUpTheSimulatorAndMemputPutsItBackIntoAFreshOne) {
    TempDir dir;
    // A synthesizer whose memory differs from the factory image.
    const std::string source_state = dir.file("source.state");
    {
        SynthMemory memory;
        for (std::uint32_t i = 0; i < 1024; ++i)
            memory.write(d10::linear_address(5, 0, 0) + i,
                         static_cast<std::uint8_t>((i * 7) % 128));
        memory.write(d10::linear_address(0x10, 0, 0), 0x3F);
        std::string error;
        ASSERT_TRUE(save_sim_state(source_state, memory, InterfaceState{false, true}, error))
            << error;
    }
    const ProgramRun grab = run_program(program_path("memgrab"), {"backup"},
                                        {"MPU_PORT=sim:" + source_state}, "", dir.path());
    ASSERT_EQ(grab.exit_code, 0) << grab.err;
    ASSERT_EQ(grab.out.compare(0, INSTRUCTIONS.size(), INSTRUCTIONS), 0);
    const std::string file = read_file(dir.file("BACKUP.INT"));
    // The totals name the file's size and its number of messages.
    std::size_t messages = 0;
    for (char byte : file) messages += static_cast<unsigned char>(byte) == 0xF0;
    char totals[200];
    std::snprintf(totals, sizeof totals,
                  "\n\n終了　　　          %4d  ブロックを入力しました。\n\n",
                  static_cast<int>(messages));
    std::string expected_end = sjis(totals);
    std::snprintf(totals, sizeof totals, "全入力データ数は　%6ld  バイトでした。\n\n",
                  static_cast<long>(file.size()));
    expected_end += sjis(totals);
    ASSERT_GE(grab.out.size(), expected_end.size());
    EXPECT_EQ(grab.out.substr(grab.out.size() - expected_end.size()), expected_end);
    // memgrab resets the interface at its normal end.
    InterfaceState after_grab{};
    const SynthMemory source = state_memory(source_state, &after_grab);
    EXPECT_FALSE(after_grab.exclusive_to_host);

    const std::string target_state = dir.file("target.state");
    const ProgramRun put = run_program(program_path("memput"), {"backup"},
                                       {"MPU_PORT=sim:" + target_state}, " ", dir.path());
    ASSERT_EQ(put.exit_code, 0) << put.err;
    const SynthMemory target = state_memory(target_state);
    EXPECT_TRUE(target == source) << "first difference at " << target.first_difference(source);
    EXPECT_TRUE(target != SynthMemory());
}

TEST(MemgrabProgram, AFaultyDumpStillEndsInAWholeFile) {
    const char* settings[] = {
        "dump_bad_checksum=3",
        "dump_stray_bytes",
        "dump_inner_f0=4",
        "dump_lose_f7=5",
        "dump_short_message=6",
        "dump_extra_message=7,dump_extra_command=0x4F",
        "active_sensing,sensing_inside",
    };
    TempDir dir;
    const ProgramRun clean = run_program(program_path("memgrab"), {"clean"}, {}, "", dir.path());
    ASSERT_EQ(clean.exit_code, 0);
    const std::string clean_file = read_file(dir.file("CLEAN.INT"));
    for (const char* setting : settings) {
        unlink(dir.file("FAULTY.INT").c_str());
        const ProgramRun run = run_program(program_path("memgrab"), {"faulty"},
                                           {std::string("MPU_SIM=") + setting}, "", dir.path());
        EXPECT_EQ(run.exit_code, 0) << setting << run.err;
        EXPECT_EQ(read_file(dir.file("FAULTY.INT")), clean_file) << setting;
    }
}

TEST(MemgrabProgram, TheOverwriteQuestionTakesYAndNAndIgnoresOtherKeys) {
    TempDir dir;
    const struct {
        const char* keys;
        bool overwritten;
        std::string echoed;
    } cases[] = {
        {"y", true, "y"},
        {"Y", true, "Y"},
        {"xqY", true, "xqY"},
        {"n", false, "n"},
        {"abN", false, "abN"},
        // The end of the input counts as N.
        {"", false, ""},
    };
    for (const auto& c : cases) {
        write_file(dir.file("OLD.INT"), "old");
        const ProgramRun run =
            run_program(program_path("memgrab"), {"old"}, {}, c.keys, dir.path());
        EXPECT_EQ(run.exit_code, 0) << c.keys;
        EXPECT_EQ(run.out.compare(0, QUESTION.size() + c.echoed.size(), QUESTION + c.echoed), 0)
            << c.keys;
        if (c.overwritten) {
            EXPECT_EQ(run.out.compare(QUESTION.size() + c.echoed.size(), INSTRUCTIONS.size(),
                                      INSTRUCTIONS),
                      0);
            EXPECT_NE(read_file(dir.file("OLD.INT")), "old") << c.keys;
        } else {
            EXPECT_EQ(run.out, QUESTION + c.echoed) << c.keys;
            EXPECT_EQ(read_file(dir.file("OLD.INT")), "old") << c.keys;
        }
    }
}

// Runs memgrab as a user who is not the superuser: as this one, or, for the
// superuser, as nobody through setpriv. False when neither can be had.
bool run_memgrab_unprivileged(const std::string& name, const std::string& cwd, ProgramRun& run) {
    if (geteuid() != 0) {
        run = run_program(program_path("memgrab"), {name}, {}, "y", cwd);
        return true;
    }
    if (access("/usr/bin/setpriv", X_OK) != 0) return false;
    run = run_program(
        "/usr/bin/setpriv",
        {"--reuid=65534", "--regid=65534", "--clear-groups", program_path("memgrab"), name}, {},
        "y", cwd);
    return true;
}

TEST(MemgrabProgram, ANameThatCannotBeWrittenRaisesNoQuestionAndCannotBeOpened) {
    const struct {
        const char* name;
        // Makes KEPT.INT; false when that failed.
        bool (*make)(const std::string& path);
        bool unprivileged;
    } cases[] = {
        {"read-only file",
         [](const std::string& path) {
             write_file(path, "kept");
             return chmod(path.c_str(), 0444) == 0;
         },
         false},
        {"directory", [](const std::string& path) { return mkdir(path.c_str(), 0755) == 0; },
         false},
        // Write permission for others, not for this user: the superuser's
        // file to everybody else, or one's own writable by the others only.
        {"another user's file",
         [](const std::string& path) {
             write_file(path, "kept");
             return chmod(path.c_str(), geteuid() == 0 ? 0644 : 0466) == 0;
         },
         true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        const std::string path = dir.file("KEPT.INT");
        ASSERT_TRUE(c.make(path)) << c.name;
        ProgramRun run;
        if (c.unprivileged) {
            // No way to run unprivileged here: the other cases still count.
            if (!run_memgrab_unprivileged("kept", dir.path(), run)) continue;
        } else {
            run = run_program(program_path("memgrab"), {"kept"}, {}, "y", dir.path());
        }
        EXPECT_EQ(run.exit_code, 1) << c.name << run.err;
        EXPECT_EQ(run.out, INSTRUCTIONS + OPEN_FAILED + USAGE) << c.name;
        EXPECT_NE(run.err.find("\"KEPT.INT\""), std::string::npos) << run.err;
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0) << c.name;
        if (S_ISREG(info.st_mode)) {
            EXPECT_EQ(read_file(path), "kept") << c.name;
        }
    }
}

TEST(MemgrabProgram, RefusedNamesShowTheUsageAndSayWhyOnStandardError) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{},
         "memgrab: no dump file named (memgrab NAME saves the synthesizer's memory into "
         "NAME.INT)\n"},
        {{"dump.txt"},
         "memgrab: \"dump.txt\": a dump file's name ends in .INT, or has no extension (.INT is "
         "added)\n"},
        {{"dump."}, ""},
        {{"dump.int.bak"}, ""},
        // An empty name, or one whose file name part is empty, would make
        // a hidden ".INT".
        {{""}, "memgrab: \"\": no file name\n"},
        {{"sub/"}, "memgrab: \"sub/\": no file name\n"},
        {{"sub/.int"}, "memgrab: \"sub/.int\": no file name before the \".\"\n"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = run_program(program_path("memgrab"), c.args, {}, "", dir.path());
        const std::string shown = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(run.exit_code, 1) << shown;
        EXPECT_EQ(run.out, USAGE) << shown;
        if (!c.line.empty()) {
            EXPECT_EQ(run.err, c.line) << shown;
        }
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    EXPECT_EQ(access(dir.file(".INT").c_str(), F_OK), -1);
    EXPECT_EQ(access(dir.file("sub/.INT").c_str(), F_OK), -1);
}

TEST(MemgrabProgram, DirectoriesAreTakenAsWrittenAndOnlyTheFileNameIsUpperCased) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("d10.v2").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("work").c_str(), 0755), 0);
    const ProgramRun grab =
        run_program(program_path("memgrab"), {"../d10.v2/backup"}, {}, "", dir.file("work"));
    EXPECT_EQ(grab.exit_code, 0) << grab.err;
    const std::string file = read_file(dir.file("d10.v2/BACKUP.INT"));
    EXPECT_GT(file.size(), 20000u);
    const ProgramRun put =
        run_program(program_path("memput"), {"./d10.v2/Backup"}, {}, " ", dir.path());
    EXPECT_EQ(put.exit_code, 0) << put.err;
    EXPECT_NE(put.out.find("Send block no.   92\n"), std::string::npos);
}

TEST(MemgrabProgram, AFileThatCannotBeWrittenWholeIsAFileErrorWithExitCode1) {
    TempDir dir;
    ASSERT_EQ(symlink("/dev/full", dir.file("FULL.INT").c_str()), 0);
    const ProgramRun run = run_program(program_path("memgrab"), {"full"}, {}, "y", dir.path());
    EXPECT_EQ(run.exit_code, 1);
    ASSERT_GE(run.out.size(), FILE_ERROR.size());
    EXPECT_EQ(run.out.substr(run.out.size() - FILE_ERROR.size()), FILE_ERROR);
    // The failure came while a DAT message was written: its line shows the kind.
    EXPECT_EQ(run.out.substr(run.out.size() - FILE_ERROR.size() - sjis("  ＤＡＴ  ").size(),
                             sjis("  ＤＡＴ  ").size()),
              sjis("  ＤＡＴ  "));
    EXPECT_EQ(run.out.find(sjis("全入力データ数は")), std::string::npos);
}

TEST(MemgrabProgram, ADumpThatFailsLeavesTheLastBackupAsItWasAndKeepsWhatCameBesideIt) {
    // A disk that fills up after 4 KB (a file size limit; the signal it
    // raises is ignored, as a full disk raises none). Y answers the
    // overwrite question: the old backup must still be whole afterwards.
    TempDir dir;
    const std::string old_backup = "an older backup, whole";
    for (bool existed : {true, false}) {
        SCOPED_TRACE(existed);
        unlink(dir.file("OLD.INT").c_str());
        if (existed) write_file(dir.file("OLD.INT"), old_backup);
        const ProgramRun run = run_program(
            "/bin/sh",
            {"-c", "trap '' XFSZ; ulimit -f 8; exec " + program_path("memgrab") + " old"}, {}, "y",
            dir.path());
        EXPECT_EQ(run.exit_code, 1) << run.err;
        ASSERT_GE(run.out.size(), FILE_ERROR.size());
        EXPECT_EQ(run.out.substr(run.out.size() - FILE_ERROR.size()), FILE_ERROR);
        if (existed)
            EXPECT_EQ(read_file(dir.file("OLD.INT")), old_backup);
        else
            EXPECT_NE(access(dir.file("OLD.INT").c_str(), F_OK), 0);
        // What was received, whole messages from the dump's start.
        const std::string partial = read_file(dir.file("OLD.INT.partial"));
        ASSERT_GT(partial.size(), 0u);
        EXPECT_LE(partial.size(), 4096u);
        EXPECT_EQ(static_cast<unsigned char>(partial[0]), 0xF0);
        const std::string note = "memgrab: failed: the dump did not finish: the ";
        const std::size_t at = run.err.find(note);
        ASSERT_NE(at, std::string::npos) << run.err;
        EXPECT_NE(run.err.find("\"OLD.INT.partial\", \"OLD.INT\" is as it was\n", at),
                  std::string::npos)
            << run.err;
    }
    // memput takes no such file for a backup.
    const ProgramRun put =
        run_program(program_path("memput"), {"old.int.partial"}, {}, " ", dir.path());
    EXPECT_EQ(put.exit_code, 1);
    EXPECT_EQ(put.out.find("Send block"), std::string::npos);
}

TEST(MemgrabProgram, AWholeDumpTakesTheOldBackupsPlaceAndLeavesNothingBeside) {
    TempDir dir;
    write_file(dir.file("OLD.INT"), "old");
    write_file(dir.file("OLD.INT.partial"), "left by an earlier dump that did not finish");
    // Through a symbolic link, the link's target is the backup replaced.
    ASSERT_EQ(mkdir(dir.file("store").c_str(), 0755), 0);
    write_file(dir.file("store/LINKED.INT"), "old");
    ASSERT_EQ(symlink("store/LINKED.INT", dir.file("LINKED.INT").c_str()), 0);
    for (const char* name : {"old", "linked"}) {
        const ProgramRun run = run_program(program_path("memgrab"), {name}, {}, "y", dir.path());
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(run.out.find(sjis("ブロックを入力しました")), std::string::npos);
    }
    const std::string whole = read_file(dir.file("OLD.INT"));
    EXPECT_GT(whole.size(), 20000u);
    EXPECT_NE(access(dir.file("OLD.INT.partial").c_str(), F_OK), 0);
    struct stat info;
    ASSERT_EQ(lstat(dir.file("LINKED.INT").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(read_file(dir.file("store/LINKED.INT")), whole);
    EXPECT_NE(access(dir.file("store/LINKED.INT.partial").c_str(), F_OK), 0);
}

TEST(MemgrabProgram, AFailureThatShowsOnlyWhenTheFileIsClosedIsAFileErrorToo) {
    // A dump smaller than the stream's buffer reaches /dev/full only when
    // the file is closed.
    TempDir dir;
    const std::vector<Bytes> dump = small_dump();
    // Past the two read loops of the interface reset.
    ScriptedMidi midi(std::deque<Bytes>(dump.begin(), dump.end()), 200000);
    Mpu401 mpu(midi, InterfaceState{false, true});
    set_machine_services(&mpu);
    char old_cwd[4096];
    ASSERT_EQ(getcwd(old_cwd, sizeof old_cwd), old_cwd);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    ASSERT_EQ(symlink("/dev/full", "FULL.INT"), 0);
    // The overwrite question is answered Y through standard input.
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    ASSERT_EQ(write(keys[1], "y", 1), 1);
    close(keys[1]);
    const int saved_stdin = dup(0);
    dup2(keys[0], 0);
    close(keys[0]);
    midi.stream = stdout;
    char program[] = "memgrab", name[] = "full";
    char* argv[] = {program, name, nullptr};
    testing::internal::CaptureStdout();
    const int code = memgrab_main(2, argv);
    const std::string screen = testing::internal::GetCapturedStdout();
    dup2(saved_stdin, 0);
    close(saved_stdin);
    ASSERT_EQ(chdir(old_cwd), 0);
    set_machine_services(nullptr);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(screen.substr(screen.size() - FILE_ERROR.size()), FILE_ERROR);
    EXPECT_EQ(screen.find(sjis("全入力データ数は")), std::string::npos);
}

}  // namespace
