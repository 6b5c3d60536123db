// The verified transfer against a scripted D-10 at the driver's seam: it
// stores what DT1 messages write, answers RQ1 requests from that store, and
// logs every message and every pause, so that the order of sendings,
// read-backs and short delays shows exactly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/console.h"
#include "memprep/memprep.h"
#include "midi/exclusive.h"
#include "midi/machine.h"
#include "midi/mpu.h"
#include "support/answering_port.h"
#include "support/run_program.h"

using namespace midi;
using namespace host;
using namespace memprep;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t linear(std::uint32_t high, std::uint32_t middle, std::uint32_t low) {
    return high * 16384 + middle * 128 + low;
}

class ScriptedD10 : public AnsweringPort {
  public:
    std::uint8_t unit_device_id = 0x10;
    bool silent = false;
    // May change the data of an answer before it goes out (with a right
    // checksum).
    std::function<void(Bytes& data)> alter_answer;

    std::map<std::uint32_t, std::uint8_t> memory;
    std::vector<Bytes> messages;  // every message the computer sent
    std::string events;           // W a DT1 taken, R an RQ1 taken, P a pause
    std::vector<std::uint32_t> pauses_us;

    void pause_us(std::uint32_t duration_us) override {
        events += 'P';
        pauses_us.push_back(duration_us);
    }

    Bytes read(std::uint32_t address, std::size_t count) const {
        Bytes bytes;
        for (std::size_t i = 0; i < count; ++i) {
            const auto it = memory.find(address + static_cast<std::uint32_t>(i));
            bytes.push_back(it == memory.end() ? 0 : it->second);
        }
        return bytes;
    }

  private:
    // The acknowledge goes ahead of any answer still waiting, and a command
    // ends the message being written.
    void command(std::uint8_t) override {
        pending.push_front(MPU_ACK);
        current_.clear();
    }
    void data(std::uint8_t value) override {
        current_.push_back(value);
        if (value == 0xF7) take(current_);
    }

    void take(const Bytes& message) {
        messages.push_back(message);
        if (message.size() < 10 || message[2] != unit_device_id) return;
        const std::uint32_t address = linear(message[5], message[6], message[7]);
        if (message[4] == 0x12) {
            events += 'W';
            for (std::size_t i = 8; i + 2 < message.size(); ++i)
                memory[address + static_cast<std::uint32_t>(i - 8)] = message[i];
        } else if (message[4] == 0x11) {
            events += 'R';
            if (silent) return;
            Bytes data = read(address, std::size_t{message[9]} * 128 + message[10]);
            if (alter_answer) alter_answer(data);
            Bytes answer = {0xF0, 0x41,       unit_device_id, 0x16,
                            0x12, message[5], message[6],     message[7]};
            int sum = message[5] + message[6] + message[7];
            for (std::uint8_t byte : data) {
                answer.push_back(byte);
                sum += byte;
            }
            answer.push_back(static_cast<std::uint8_t>((128 - sum % 128) % 128));
            answer.push_back(0xF7);
            for (std::uint8_t byte : answer) pending.push_back(byte);
        }
    }

    Bytes current_;
};

// A timbre, a patch and a tone record of plausible values; `seed` makes
// each one of a set different.
Bytes timbre(int seed) {
    return {0, static_cast<std::uint8_t>(seed % 64), 24, 50, 2, 2, 1, 0};
}

Bytes patch(int seed) {
    Bytes record = {0, 30, 0, static_cast<std::uint8_t>(seed % 64), 1, 12};
    for (std::uint8_t byte : {24, 24, 50, 50, 2, 2, 2, 2, 1, 1, 3, 5, 6, 50, 90})
        record.push_back(byte);
    for (char c : std::string("Patch ") + char('A' + seed % 26) + "         ")
        record.push_back(static_cast<std::uint8_t>(c));
    record.push_back(0);
    return record;
}

Bytes tone(int seed) {
    Bytes record;
    for (char c : std::string("Tone ") + char('A' + seed % 26) + "    ")
        record.push_back(static_cast<std::uint8_t>(c));
    for (int i = 10; i < TONE_RECORD_SIZE; ++i)
        record.push_back(static_cast<std::uint8_t>((i * 7 + seed) % 101));
    return record;
}

struct SetFile {
    std::uint8_t record_count;
    std::uint8_t tone_count;
    std::vector<Bytes> records;
    std::vector<Bytes> tones;
    Bytes table;  // when empty: 2 x record_count zero bytes
    Bytes tail;   // behind the last tone
};

std::string set_file_bytes(const SetFile& set) {
    std::string bytes = "Test set";
    bytes.resize(SET_NAME_SIZE, '\0');
    bytes += static_cast<char>(set.record_count);
    bytes += static_cast<char>(set.tone_count);
    const Bytes table = set.table.empty() ? Bytes(2u * set.record_count, 0) : set.table;
    bytes.append(table.begin(), table.end());
    for (const Bytes& record : set.records) bytes.append(record.begin(), record.end());
    for (const Bytes& record : set.tones) bytes.append(record.begin(), record.end());
    bytes.append(set.tail.begin(), set.tail.end());
    return bytes;
}

std::string line(const char* label, int n, const std::vector<int>& failed_tries = {}) {
    char text[64];
    std::snprintf(text, sizeof text, "\x1B[K\t%s No. = %3d", label, n);
    std::string out = text;
    int t = 1;
    for (; t <= static_cast<int>(failed_tries.size()); ++t) {
        std::snprintf(text, sizeof text, "    Try = %2d\a", t);
        out += text;
    }
    std::snprintf(text, sizeof text, "    Try = %2d\n\x1B[A", t);
    return out + text;
}

std::string tone_line(int n, const Bytes& record) {
    char text[64];
    std::snprintf(text, sizeof text, "\x1B[K\tTone = %3d   ", n);
    return text + std::string(record.begin(), record.begin() + TONE_NAME_LENGTH) +
           "\tTry =  1\n\x1B[A";
}

class Transfer : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every key wait meets the end of the input and goes on.
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        close(null);
        set_console_encoding(ConsoleEncoding::UTF8);
        set_machine_services(&synth);
        device_id = d10::DEFAULT_DEVICE;
    }
    void TearDown() override {
        set_machine_services(nullptr);
        device_id = d10::DEFAULT_DEVICE;
    }

    // Runs the transfer of the set and returns what it wrote to standard output.
    std::string transfer(const SetFile& set, std::int16_t kind) {
        const std::string path = dir.file(kind == SET_KIND_TIMBRE ? "set.tmb" : "set.ptc");
        write_file(path, set_file_bytes(set));
        return captured([&] { transfer_set(path.c_str(), kind); });
    }

    std::string captured(const std::function<void()>& run) {
        const std::string path = dir.file("stdout");
        std::fflush(stdout);
        const int saved = dup(1);
        const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        close(out);
        run();
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        return read_file(path);
    }

    TempDir dir;
    ScriptedD10 synth;
};

TEST_F(Transfer, ASetOfNothingPrintsThreeLineFeedsAndSendsNothing) {
    EXPECT_EQ(transfer({0, 0, {}, {}, {}, {}}, SET_KIND_TIMBRE), "\n\n\n");
    EXPECT_TRUE(synth.messages.empty());
}

TEST_F(Transfer, TimbresGoToConsecutiveSlotsWithAPauseBeforeEachReadBackAndAfterEach) {
    const SetFile set = {3, 0, {timbre(1), timbre(2), timbre(3)}, {}, {}, {}};
    EXPECT_EQ(transfer(set, SET_KIND_TIMBRE),
              "\n\n\n" + line("TIMBRE", 1) + line("TIMBRE", 2) + line("TIMBRE", 3));
    EXPECT_EQ(synth.events, "WPRPWPRPWPRP");
    for (std::uint32_t pause : synth.pauses_us) EXPECT_EQ(pause, SHORT_DELAY_US);
    EXPECT_EQ(synth.read(linear(5, 0, 0), 8), timbre(1));
    EXPECT_EQ(synth.read(linear(5, 0, 8), 8), timbre(2));
    EXPECT_EQ(synth.read(linear(5, 0, 16), 8), timbre(3));
    // Each DT1 is followed by the RQ1 of the same record.
    ASSERT_EQ(synth.messages.size(), 6u);
    EXPECT_EQ(synth.messages[2].size(), 18u);
    EXPECT_EQ(Bytes(synth.messages[3].begin(), synth.messages[3].begin() + 11),
              (Bytes{0xF0, 0x41, 0x10, 0x16, 0x11, 0x05, 0x00, 0x08, 0x00, 0x00, 0x08}));
}

TEST_F(Transfer, PatchesGoTo070000On38ByteSteps) {
    std::vector<Bytes> records;
    for (int n = 1; n <= 5; ++n) records.push_back(patch(n));
    const SetFile set = {5, 0, records, {}, {}, {}};
    std::string expected = "\n\n\n";
    for (int n = 1; n <= 5; ++n) expected += line("PATCH", n);
    EXPECT_EQ(transfer(set, SET_KIND_PATCH), expected);
    EXPECT_EQ(synth.read(linear(7, 0, 0), 38), patch(1));
    EXPECT_EQ(synth.read(linear(7, 0, 0x26), 38), patch(2));
    EXPECT_EQ(synth.read(linear(7, 1, 0x18), 38), patch(5));
}

TEST_F(Transfer, TonesFollowTheRecordsWithoutPausesAndShowTheirNames) {
    const SetFile set = {1, 2, {timbre(1)}, {tone(1), tone(2)}, {}, {}};
    EXPECT_EQ(transfer(set, SET_KIND_TIMBRE),
              "\n\n\n" + line("TIMBRE", 1) + tone_line(1, tone(1)) + tone_line(2, tone(2)));
    EXPECT_EQ(synth.events, "WPRPWRWR");
    EXPECT_EQ(synth.read(linear(8, 0, 0), 246), tone(1));
    EXPECT_EQ(synth.read(linear(8, 2, 0), 246), tone(2));
}

TEST_F(Transfer, ASetOfTonesOnlyShowsTheToneLinesBehindTheLineFeeds) {
    const SetFile set = {0, 1, {}, {tone(7)}, {}, {}};
    EXPECT_EQ(transfer(set, SET_KIND_PATCH), "\n\n\n" + tone_line(1, tone(7)));
    EXPECT_EQ(synth.events, "WR");
}

// 00, the padding some editors write, shows as a blank, as a terminal
// showed it; every other control byte as "?".
TEST_F(Transfer, ControlBytesInAToneNameShowAsQuestionMarksAndZerosAsBlanks) {
    Bytes record = tone(1);
    const std::string name("\x1B[2J\aBad\x7F\x00", TONE_NAME_LENGTH);
    std::copy(name.begin(), name.end(), record.begin());
    const std::string screen = transfer({0, 1, {}, {record}, {}, {}}, SET_KIND_TIMBRE);
    EXPECT_EQ(screen, "\n\n\n\x1B[K\tTone =   1   ?[2J?Bad? \tTry =  1\n\x1B[A");
    const std::string padded("Pad\x00\x00\x00\x00\x00\x00\x00", TONE_NAME_LENGTH);
    std::copy(padded.begin(), padded.end(), record.begin());
    EXPECT_EQ(transfer({0, 1, {}, {record}, {}, {}}, SET_KIND_TIMBRE),
              "\n\n\n\x1B[K\tTone =   1   Pad       \tTry =  1\n\x1B[A");
    // What is written is the record as the file holds it.
    EXPECT_EQ(synth.read(linear(8, 0, 0), TONE_RECORD_SIZE), record);
}

TEST_F(Transfer, SixtyFourTonesFillToneMemoryUpTo087E00) {
    std::vector<Bytes> tones;
    for (int n = 1; n <= 64; ++n) tones.push_back(tone(n));
    const std::string screen = transfer({0, 64, {}, tones, {}, {}}, SET_KIND_TIMBRE);
    EXPECT_EQ(screen.find("File error"), std::string::npos);
    EXPECT_EQ(synth.read(linear(8, 0x7E, 0), 246), tone(64));
    EXPECT_EQ(synth.events.size(), 128u);
}

TEST_F(Transfer, MoreRecordsOrTonesThanMemoryHoldsAreAFileErrorBeforeAnythingIsSent) {
    // Memory holds 128 timbres, 128 patches and 64 tones; the records of a
    // count above that would address memory beyond its area.
    std::vector<Bytes> tones;
    for (int n = 1; n <= 65; ++n) tones.push_back(tone(n));
    std::vector<Bytes> timbres;
    std::vector<Bytes> patches;
    for (int n = 1; n <= 129; ++n) {
        timbres.push_back(timbre(n));
        patches.push_back(patch(n));
    }
    const struct {
        const char* what;
        SetFile set;
        std::int16_t kind;
    } cases[] = {
        {"65 tones", {1, 65, {timbre(1)}, tones, {}, {}}, SET_KIND_TIMBRE},
        {"129 timbres", {129, 0, timbres, {}, {}, {}}, SET_KIND_TIMBRE},
        {"129 patches", {129, 0, patches, {}, {}, {}}, SET_KIND_PATCH},
        {"255 timbres", {255, 0, timbres, {}, {}, {}}, SET_KIND_TIMBRE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        synth.messages.clear();
        EXPECT_EQ(transfer(c.set, c.kind), "\a\a File error ");
        EXPECT_TRUE(synth.messages.empty());
    }
    // 128 records still fill their area.
    patches.pop_back();
    synth.events.clear();
    const std::string screen = transfer({128, 0, patches, {}, {}, {}}, SET_KIND_PATCH);
    EXPECT_EQ(screen.find("File error"), std::string::npos);
    std::string each_written_and_read;
    for (int n = 1; n <= 128; ++n) each_written_and_read += "WPRP";
    EXPECT_EQ(synth.events, each_written_and_read);
}

TEST_F(Transfer, OnlyThePatchsLastByteIsLeftOutOfTheComparison) {
    struct Case {
        const char* what;
        std::int16_t kind;
        Bytes record;
        std::size_t changed_byte;
        std::string screen;
        std::string events;
    };
    const Case cases[] = {
        {"the 38th byte of a patch", SET_KIND_PATCH, patch(1), 37, "\n\n\n" + line("PATCH", 1),
         "WPRP"},
        {"the 37th byte of a patch", SET_KIND_PATCH, patch(1), 36, "\n\n\n" + line("PATCH", 1, {1}),
         "WPRWPRP"},
        {"the 8th byte of a timbre", SET_KIND_TIMBRE, timbre(1), 7,
         "\n\n\n" + line("TIMBRE", 1, {1}), "WPRWPRP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        synth.events.clear();
        // Only the first answer reads back different.
        int answers = 0;
        synth.alter_answer = [&](Bytes& data) {
            if (++answers == 1) data[c.changed_byte] ^= 0x01;
        };
        EXPECT_EQ(transfer({1, 0, {c.record}, {}, {}, {}}, c.kind), c.screen);
        EXPECT_EQ(synth.events, c.events);
        synth.alter_answer = nullptr;
    }
}

TEST_F(Transfer, FiveReadBacksThatDifferRingFiveBellsAndEndWithError2Or4) {
    struct Case {
        const char* what;
        SetFile set;
        std::int16_t kind;
        std::string screen;
        std::string events;
    };
    std::string tries;
    for (int t = 1; t <= 5; ++t) tries += "\tTry =  " + std::to_string(t) + "\a";
    const Case cases[] = {
        {"a timbre",
         {1, 0, {timbre(1)}, {}, {}, {}},
         SET_KIND_TIMBRE,
         "\n\n\n\x1B[K\tTIMBRE No. =   1    Try =  1\a    Try =  2\a    Try =  3\a    Try =  4\a   "
         " Try =  5\a"
         "\a\a MIDI error (2)",
         "WPRWPRWPRWPRWPR"},
        {"a tone",
         {0, 1, {}, {tone(1)}, {}, {}},
         SET_KIND_PATCH,
         "\n\n\n\x1B[K\tTone =   1   Tone B    " + tries + "\a\a MIDI error (4)",
         "WRWRWRWRWR"},
    };
    synth.alter_answer = [](Bytes& data) { data[0] ^= 0x01; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        synth.events.clear();
        EXPECT_EQ(transfer(c.set, c.kind), c.screen);
        EXPECT_EQ(synth.events, c.events);
    }
}

TEST_F(Transfer, NoAnswerEndsWithError1Or3AfterOneSending) {
    struct Case {
        const char* what;
        SetFile set;
        std::string screen;
    };
    const Case cases[] = {
        {"a timbre",
         {1, 1, {timbre(1)}, {tone(1)}, {}, {}},
         "\n\n\n\x1B[K\tTIMBRE No. =   1\a\a MIDI error (1)"},
        {"a tone",
         {0, 1, {}, {tone(1)}, {}, {}},
         "\n\n\n\x1B[K\tTone =   1   Tone B    \tTry =  1\a\a MIDI error (3)"},
    };
    synth.silent = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        synth.messages.clear();
        EXPECT_EQ(transfer(c.set, SET_KIND_TIMBRE), c.screen);
        // One DT1, then the ten requests of one read-back, no second sending.
        ASSERT_EQ(synth.messages.size(), 1u + REQUEST_ATTEMPTS);
        EXPECT_EQ(synth.messages[0][4], 0x12);
        for (std::size_t i = 1; i < synth.messages.size(); ++i)
            EXPECT_EQ(synth.messages[i][4], 0x11);
    }
}

TEST_F(Transfer, ABadRecordIsAFileErrorBeforeItIsShownOrSent) {
    Bytes bad = timbre(3);
    bad[0] = 0x80;
    Bytes cut_tone = tone(2);
    cut_tone.resize(200);
    struct Case {
        const char* what;
        SetFile set;
        std::string screen;
        std::size_t messages;
    };
    const Case cases[] = {
        {"a byte of 80H at the start of record 3",
         {3, 0, {timbre(1), timbre(2), bad}, {}, {}, {}},
         "\n\n\n" + line("TIMBRE", 1) + line("TIMBRE", 2) + "\a\a File error ",
         4},
        {"a file that ends inside a tone",
         {1, 2, {timbre(1)}, {tone(1), cut_tone}, {}, {}},
         "\n\n\n" + line("TIMBRE", 1) + tone_line(1, tone(1)) + "\a\a File error ",
         4},
        {"a file that ends inside the first record",
         {2, 0, {Bytes(5, 0)}, {}, {}, {}},
         "\n\n\n\a\a File error ",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        synth.messages.clear();
        EXPECT_EQ(transfer(c.set, SET_KIND_TIMBRE), c.screen);
        EXPECT_EQ(synth.messages.size(), c.messages);
    }
    EXPECT_EQ(synth.read(linear(5, 0, 8), 8), timbre(2));
    EXPECT_EQ(synth.read(linear(5, 0, 16), 8), Bytes(8, 0));
}

TEST_F(Transfer, TheSkippedTableAndBytesBehindTheLastToneAreNeverLookedAt) {
    const SetFile set = {2,
                         1,
                         {timbre(1), timbre(2)},
                         {tone(1)},
                         {0x80, 0xFF, 0x7F, 0x90},
                         {0x80, 0xF7, 0xFF, 0x01}};
    EXPECT_EQ(transfer(set, SET_KIND_TIMBRE),
              "\n\n\n" + line("TIMBRE", 1) + line("TIMBRE", 2) + tone_line(1, tone(1)));
}

// A set whose size is exactly that of the other kind's set of its counts,
// not its own (a patch set named .tmb), would write patch bytes into
// timbre memory: a file error before anything is sent, the reason on
// standard error. A set of tones alone is the same in both kinds.
TEST_F(Transfer, ASetOfTheOtherKindIsAFileErrorBeforeAnythingIsSent) {
    const SetFile patches = {2, 1, {patch(1), patch(2)}, {tone(1)}, {}, {}};
    const SetFile timbres = {3, 1, {timbre(1), timbre(2), timbre(3)}, {tone(1)}, {}, {}};
    const struct {
        const char* what;
        const SetFile& set;
        std::int16_t taken_as;
        const char* reason;
    } cases[] = {
        {"a patch set as timbres", patches, SET_KIND_TIMBRE,
         "the size of a patch set of its counts, not of a timbre set (.tmb)"},
        {"a timbre set as patches", timbres, SET_KIND_PATCH,
         "the size of a timbre set of its counts, not of a patch set (.ptc)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        synth.messages.clear();
        program.file_error_reason.clear();
        const std::string path = dir.file("other.set");
        write_file(path, set_file_bytes(c.set));
        EXPECT_EQ(captured([&] { transfer_set(path.c_str(), c.taken_as); }), "\a\a File error ");
        EXPECT_TRUE(synth.messages.empty());
        EXPECT_NE(program.file_error_reason.find(c.reason), std::string::npos)
            << program.file_error_reason;
    }
    const SetFile tones_only = {0, 2, {}, {tone(1), tone(2)}, {}, {}};
    EXPECT_EQ(transfer(tones_only, SET_KIND_TIMBRE),
              "\n\n\n" + tone_line(1, tone(1)) + tone_line(2, tone(2)));
}

TEST_F(Transfer, AShortOrMissingFileIsAFileError) {
    EXPECT_EQ(captured([&] { transfer_set(dir.file("none.tmb").c_str(), SET_KIND_TIMBRE); }),
              "\a\a File error ");
    for (std::size_t size : {0u, 27u, 28u}) {
        SCOPED_TRACE(size);
        write_file(dir.file("short.tmb"), std::string(size, '\0'));
        EXPECT_EQ(captured([&] { transfer_set(dir.file("short.tmb").c_str(), SET_KIND_TIMBRE); }),
                  "\a\a File error ");
    }
    EXPECT_TRUE(synth.messages.empty());
}

TEST_F(Transfer, EveryMessageCarriesTheChosenDeviceId) {
    device_id = 0x1F;
    synth.unit_device_id = 0x1F;
    const SetFile set = {2, 2, {patch(1), patch(2)}, {tone(1), tone(2)}, {}, {}};
    EXPECT_EQ(transfer(set, SET_KIND_PATCH).find("error"), std::string::npos);
    ASSERT_EQ(synth.messages.size(), 8u);
    for (const Bytes& message : synth.messages) EXPECT_EQ(message[2], 0x1F);
}

TEST_F(Transfer, ShortDelayLeavesItsTimeToTheInterface) {
    short_delay();
    EXPECT_EQ(synth.pauses_us, std::vector<std::uint32_t>{SHORT_DELAY_US});
}

}  // namespace
