// The bank loader: any file of the MIDI world read into one form, every
// problem with its offset, and the model its addresses fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "d10/bank.h"
#include "d10/memory_map.h"
#include "d10/message.h"
#include "d10/model.h"
#include "d10/set_file.h"
#include "d10/smf.h"
#include "d10/syx.h"
#include "d10/wording.h"
#include "support/case_name.h"

namespace {

using d10::Bytes;

constexpr std::uint8_t DEVICE = 0x10;

void append(Bytes& stream, const Bytes& message) {
    stream.insert(stream.end(), message.begin(), message.end());
}

Bytes dt1_of(std::uint32_t address, std::size_t count, std::uint8_t value = 0x11) {
    const Bytes data(count, value);
    return d10::dt1(DEVICE, address, data.data(), data.size());
}

d10::Bank read(const Bytes& file, const std::string& name) {
    std::string error;
    const std::optional<d10::Bank> bank = d10::read_bank(file, name, error);
    EXPECT_TRUE(bank) << error;
    return bank ? *bank : d10::Bank();
}

TEST(Bank, EveryProblemIsNamedAtItsOffsetAndTheGoodDataIsKept) {
    Bytes stream;
    std::vector<std::size_t> at;
    auto put = [&](const Bytes& bytes) {
        at.push_back(stream.size());
        append(stream, bytes);
    };
    put(dt1_of(d10::TIMBRE_MEMORY.start, 8));
    Bytes bad = dt1_of(d10::TIMBRE_MEMORY.start + 8, 8);
    bad[bad.size() - 2] ^= 0x01;
    put(bad);
    put({0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7});  // another maker's
    Bytes other_model = dt1_of(d10::TIMBRE_MEMORY.start + 16, 8);
    other_model[3] = 0x42;
    put(other_model);
    put({0x12, 0x34});                                      // bytes outside any message
    put(dt1_of(d10::linear_address(0x06, 0x00, 0x00), 4));  // the D-110's patch memory
    put({0xF0, 0x41, 0x10, 0x16, 0x12, 0x05});              // cut short by the next F0
    put(dt1_of(d10::TONE_MEMORY.start, 10, 0x41));          // half a tone's name

    const d10::Bank bank = read(stream, "mixed.syx");
    EXPECT_EQ(bank.kind, d10::BankKind::syx);
    struct Expected {
        std::size_t offset;
        const char* text;
    };
    const Expected expected[] = {
        {at[1], "wrong checksum in DT1 to 05 00 08"},
        {at[2], "another maker's message (manufacturer 43H)"},
        {at[3], "a Roland message for another model (model ID 42H)"},
        {at[4], "2 bytes outside any message"},
        // The bank is the D-110's, read by its map: the patch is its own.
        {at[5], "patch I-11 only partly held (4 of 128 bytes)"},
        {at[6], "a message cut short by F0"},
        {at[7], "tone i01 only partly held (10 of 246 bytes)"},
    };
    ASSERT_EQ(bank.problems.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(bank.problems[i].offset, expected[i].offset) << i;
        EXPECT_EQ(bank.problems[i].what.rfind(expected[i].text, 0), 0u) << bank.problems[i].what;
    }
    EXPECT_EQ(bank.damaged, (std::vector<std::size_t>{at[1], at[6]}));
    // Only the good data is in the image; the damaged message's is not.
    EXPECT_TRUE(bank.holds(d10::TIMBRE_MEMORY.start, 8));
    EXPECT_FALSE(bank.holds_any(d10::TIMBRE_MEMORY.start + 8, 16));
    ASSERT_EQ(bank.outside.size(), 1u);
    EXPECT_EQ(bank.outside[0].address, d10::linear_address(0x06, 0x00, 0x00));
    EXPECT_EQ(bank.writes.size(), 3u);
    // The D-110's area rules the D-10 and the MT-32 out.
    EXPECT_EQ(d10::model_text(bank.model), "D-110");
}

TEST(Bank, TheFamilysOwnBlocksAreKeptApartAndNoProblem) {
    // The D-5's blocks (0D 00 00, 3 x 256 bytes) and the display are the
    // family's: kept among the data outside the areas, named, no problem.
    // A write that runs on past the blocks is one for the bytes behind.
    Bytes stream;
    append(stream, dt1_of(d10::linear_address(0x0D, 0x00, 0x00), 256));
    append(stream, dt1_of(d10::linear_address(0x20, 0x00, 0x00), 16));
    const std::size_t beyond = stream.size();
    append(stream, dt1_of(d10::linear_address(0x0D, 0x05, 0x7C), 8));
    const d10::Bank bank = read(stream, "d5.syx");
    ASSERT_EQ(bank.problems.size(), 1u);
    EXPECT_EQ(bank.problems[0].offset, beyond);
    EXPECT_EQ(bank.problems[0].what, "4 bytes at 0D 06 00 outside every area of the D-10");
    ASSERT_EQ(bank.outside.size(), 4u);
    EXPECT_EQ(bank.outside[2].address, d10::linear_address(0x0D, 0x05, 0x7C));
    EXPECT_EQ(bank.outside[2].data.size(), 4u);
    EXPECT_EQ(d10::model_text(bank.model), "no known model");
}

d10::SetFile tiny_set(int kind) {
    d10::SetFile set;
    set.kind = kind;
    const std::string name = "Tiny";
    std::copy(name.begin(), name.end(), set.name.begin());
    set.records.assign(2, Bytes(d10::set_record_bytes(kind), 0x02));
    set.tones.assign(1, Bytes(d10::TONE_RECORD_BYTES, 0x20));
    return set;
}

Bytes whole_dump() {
    d10::MemoryImage image;
    for (const d10::DumpRun& run : d10::handshake_dump_runs)
        for (std::uint32_t at = run.start; at < run.end(); ++at) image.write(at, 0x20);
    return d10::handshake_dump(image, DEVICE);
}

struct KindCase {
    const char* what;
    Bytes file;
    const char* name;
    d10::BankKind kind;
    bool extension_problem;
};

// A failing case is printed by what it is, not as its bytes.
void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.what;
}

class BankKindFromContent : public testing::TestWithParam<KindCase> {};

TEST_P(BankKindFromContent, TheContentDecidesAndTheExtensionOnlyConfirms) {
    const KindCase& c = GetParam();
    const d10::Bank bank = read(c.file, c.name);
    EXPECT_EQ(bank.kind, c.kind) << c.what;
    bool extension_problem = false;
    for (const d10::StreamProblem& problem : bank.problems)
        extension_problem =
            extension_problem ||
            problem.what.find("not what the name's extension says") != std::string::npos;
    EXPECT_EQ(extension_problem, c.extension_problem) << c.what;
}

TEST(Bank, TheExtensionProblemNamesTheKindInGoodEnglish) {
    const d10::Bank bank = read(dt1_of(d10::TONE_MEMORY.start, 246), "tone.mid");
    ASSERT_FALSE(bank.problems.empty());
    EXPECT_EQ(bank.problems[0].what,
              "the content is exclusive messages (.syx), not what the name's extension says");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BankKindFromContent,
    testing::Values(
        KindCase{"handshake dump", whole_dump(), "BACKUP.INT", d10::BankKind::dump, false},
        KindCase{"handshake dump named .syx", whole_dump(), "backup.syx", d10::BankKind::dump,
                 true},
        KindCase{"one-way messages", dt1_of(d10::TONE_MEMORY.start, 246), "tone.SYX",
                 d10::BankKind::syx, false},
        KindCase{"one-way messages without extension", dt1_of(d10::TONE_MEMORY.start, 246), "tone",
                 d10::BankKind::syx, false},
        KindCase{"MIDI file", d10::write_smf({dt1_of(d10::TONE_MEMORY.start, 246)}, 50), "bank.mid",
                 d10::BankKind::smf, false},
        KindCase{"MIDI file named .syx", d10::write_smf({dt1_of(d10::TONE_MEMORY.start, 8)}, 50),
                 "bank.syx", d10::BankKind::smf, true},
        KindCase{"timbre set", d10::write_set_file(tiny_set(d10::SET_KIND_TIMBRE)), "x.tmb",
                 d10::BankKind::timbre_set, false},
        KindCase{"patch set by its size alone", d10::write_set_file(tiny_set(d10::SET_KIND_PATCH)),
                 "x.bin", d10::BankKind::patch_set, false},
        // Nothing in a set tells timbres from patches: the name does.
        KindCase{"patch set named .tmb", d10::write_set_file(tiny_set(d10::SET_KIND_PATCH)),
                 "x.tmb", d10::BankKind::timbre_set, false}),
    NameByWhat());

// A set whose size does not fit its counts is damaged, at the offset where
// the file ends or its counts do; once a patch set cut short was taken for
// a timbre set, its patches written to timbre memory.
TEST(Bank, ASetWhoseSizeDoesNotFitItsCountsIsDamaged) {
    d10::SetFile patches;
    patches.kind = d10::SET_KIND_PATCH;
    patches.records.assign(3, Bytes(38, 0x20));
    patches.tones.assign(2, Bytes(d10::TONE_RECORD_BYTES, 0x41));
    const Bytes whole = d10::write_set_file(patches);
    const std::size_t tone_2 = whole.size() - d10::TONE_RECORD_BYTES;
    struct Case {
        const char* what;
        Bytes file;
        const char* name;
        d10::BankKind kind;
        std::size_t offset;
        const char* problem;
        std::size_t tones;  // whole tones taken
    };
    const Case cases[] = {
        {"a patch set cut short by 5 bytes", Bytes(whole.begin(), whole.end() - 5), "short.ptc",
         d10::BankKind::patch_set, tone_2, "the file ends inside tone record 2 (241 of 246 bytes)",
         1},
        {"a patch set named .tmb", whole, "p.tmb", d10::BankKind::timbre_set,
         d10::set_records_offset(3) + 3 * 8 + 2 * d10::TONE_RECORD_BYTES,
         "90 bytes behind the last tone: a damaged set", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const d10::Bank bank = read(c.file, c.name);
        EXPECT_EQ(bank.kind, c.kind);
        EXPECT_EQ(bank.damaged_count, 1u);
        ASSERT_EQ(bank.damaged.size(), 1u);
        EXPECT_EQ(bank.damaged[0], c.offset);
        bool named = false;
        for (const d10::StreamProblem& problem : bank.problems)
            named = named || (problem.offset == c.offset && problem.damaged &&
                              problem.what.rfind(c.problem, 0) == 0);
        EXPECT_TRUE(named) << (bank.problems.empty() ? "" : bank.problems[0].what);
        ASSERT_TRUE(bank.set);
        EXPECT_EQ(bank.set->tones.size(), c.tones);
    }
    // The patches cut short stay patches: nothing lands in timbre memory.
    const d10::Bank cut = read(Bytes(whole.begin(), whole.end() - 5), "short.ptc");
    EXPECT_FALSE(cut.holds_any(d10::TIMBRE_MEMORY.start, d10::TIMBRE_MEMORY.size()));
    EXPECT_TRUE(cut.holds(d10::PATCH_MEMORY.start, 38));
}

// A tool that speaks another language installs its translation: each
// problem is then one translated sentence, the kind a repeated problem is
// counted under is translated too (its summary line shows it), and the
// sorts of messages passed over are counted in the translated words.
TEST(Bank, TheProblemsAreSentencesOfTheInstalledLanguage) {
    d10::set_translator([](const char* english) -> const char* {
        static const std::map<std::string, std::string> catalog = {
            {"wrong checksum", "CHECKSUM"},
            {"wrong checksum in %s to %s", "CHECKSUM of %s at %s"},
            {"for model %s", "model=%s"},
            {"of manufacturer %s", "maker=%s"},
            {"%zu message %s", "%zu msg (%s)"},
            {"%zu messages %s", "%zu msgs (%s)"},
            {"%s, %s", "%s / %s"},
            {"no D-10 data: %s", "NO DATA: %s"},
            {"patch record", "PATCH"},
            {"%zu patch records", "%zu PATCHES"},
            {"%zu tones", "%zu TONES"},
            {"the file ends inside %s %zu (%zu of %zu bytes): a damaged set, %s and %s declared",
             "END IN %s %zu (%zu/%zu) DECLARED %s %s"},
        };
        const auto found = catalog.find(english);
        return found == catalog.end() ? english : found->second.c_str();
    });
    Bytes stream;
    for (std::uint32_t i = 0; i < d10::ProblemLog::KEPT_PER_KIND + 2; ++i) {
        Bytes bad = dt1_of(d10::TIMBRE_MEMORY.start + 8 * i, 8);
        bad[bad.size() - 2] ^= 0x01;
        append(stream, bad);
    }
    for (int i = 0; i < 2; ++i) {
        Bytes other_model = dt1_of(d10::TIMBRE_MEMORY.start, 8);
        other_model[3] = 0x14;
        append(stream, other_model);
    }
    append(stream, {0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7});
    const d10::Bank bank = read(stream, "foreign.syx");
    ASSERT_FALSE(bank.problems.empty());
    EXPECT_EQ(bank.problems[0].what, "CHECKSUM of DT1 at 05 00 00");
    const auto summary =
        std::find_if(bank.problems.begin(), bank.problems.end(),
                     [](const d10::StreamProblem& problem) { return problem.more > 0; });
    ASSERT_NE(summary, bank.problems.end());
    EXPECT_EQ(summary->what, "CHECKSUM: 2 more after those shown, the last at this offset");
    EXPECT_EQ(d10::no_data_text(bank), "NO DATA: 2 msgs (model=14H) / 1 msg (maker=43H)");

    d10::SetFile patches;
    patches.kind = d10::SET_KIND_PATCH;
    patches.records.assign(2, Bytes(38, 0x20));
    const Bytes whole = d10::write_set_file(patches);
    const d10::Bank cut = read(Bytes(whole.begin(), whole.end() - 3), "cut.ptc");
    ASSERT_EQ(cut.problems.size(), 1u);
    EXPECT_EQ(cut.problems[0].what, "END IN PATCH 2 (35/38) DECLARED 2 PATCHES 0 TONES");

    d10::set_translator(nullptr);
    EXPECT_EQ(d10::no_data_text(read(stream, "foreign.syx")),
              "no D-10 data: 2 messages for model 14H, 1 message of manufacturer 43H");
}

TEST(Bank, ContentOfNoKindIsNoBank) {
    for (const auto& [file, name] :
         std::vector<std::pair<Bytes, std::string>>{{{}, "empty.syx"},
                                                    {Bytes{'h', 'e', 'l', 'l', 'o'}, "text.syx"},
                                                    {Bytes(40, 'x'), "notes.txt"}}) {
        std::string error;
        EXPECT_FALSE(d10::read_bank(file, name, error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

TEST(Bank, ASetFileLandsWhereMemprepWritesItAndIsForTheD10) {
    const d10::Bank bank = read(d10::write_set_file(tiny_set(d10::SET_KIND_TIMBRE)), "x.tmb");
    EXPECT_TRUE(bank.holds(d10::TIMBRE_MEMORY.start, 16));
    EXPECT_FALSE(bank.holds_any(d10::TIMBRE_MEMORY.start + 16, 8));
    EXPECT_TRUE(bank.holds(d10::TONE_MEMORY.start, d10::TONE_RECORD_BYTES));
    EXPECT_FALSE(bank.holds_any(d10::TONE_MEMORY.start + d10::TONE_RECORD_BYTES, 10));
    EXPECT_EQ(d10::model_text(bank.model), "D-10/D-20");
    ASSERT_TRUE(bank.set);
    EXPECT_EQ(d10::set_name_text(*bank.set), "Tiny");
    EXPECT_TRUE(bank.problems.empty());
}

TEST(Bank, AHandshakeDumpFillsTheWholeImage) {
    const d10::Bank bank = read(whole_dump(), "BACKUP.INT");
    EXPECT_TRUE(bank.problems.empty());
    for (const d10::DumpRun& run : d10::handshake_dump_runs)
        EXPECT_TRUE(bank.holds(run.start, run.size));
    EXPECT_EQ(bank.device, DEVICE);
    EXPECT_EQ(d10::model_text(bank.model), "D-10/D-20");
}

TEST(Bank, ADumpBrokenOffOrShortOfMessagesSaysSo) {
    const Bytes dump = whole_dump();
    const d10::SplitStream split = d10::split_messages(dump);
    ASSERT_EQ(split.messages.size(), 92u);
    // The last DAT and the EOD lost, as when memgrab is stopped.
    const Bytes cut(dump.begin(),
                    dump.begin() + static_cast<std::ptrdiff_t>(split.messages[90].offset));
    const d10::Bank bank = read(cut, "CUT.INT");
    ASSERT_EQ(bank.problems.size(), 2u);
    EXPECT_EQ(bank.problems[0].offset, 0u);
    // The whole: 50 + 1024 + 4864 + 16724 bytes; the last DAT held the
    // last 84 of the tones and rhythm run.
    EXPECT_EQ(bank.problems[0].what,
              "the WSD announces 22662 bytes, the DAT messages hold " + std::to_string(22662 - 84));
    EXPECT_EQ(bank.problems[1].offset, cut.size());
    EXPECT_EQ(bank.problems[1].what, "no EOD: the dump ends before the transfer did");
}

struct ModelCase {
    const char* what;
    std::vector<d10::DataSpan> spans;
    const char* model;
    const char* fits;
};

void PrintTo(const ModelCase& c, std::ostream* os) {
    *os << c.what;
}

class ModelFromAddresses : public testing::TestWithParam<ModelCase> {};

TEST_P(ModelFromAddresses, AddressesAndSizesSayWhichModel) {
    const d10::ModelFit fit = d10::fit_models(GetParam().spans);
    EXPECT_EQ(d10::model_text(fit), GetParam().model) << GetParam().what;
    EXPECT_EQ(d10::fitting_models_text(fit), GetParam().fits) << GetParam().what;
}

constexpr std::uint32_t SYSTEM = d10::linear_address(0x10, 0x00, 0x00);

INSTANTIATE_TEST_SUITE_P(
    Cases, ModelFromAddresses,
    testing::Values(
        ModelCase{"nothing", {}, "no data", ""},
        ModelCase{"a D-10 dump",
                  {{SYSTEM, 50},
                   {d10::TIMBRE_MEMORY.start, 1024},
                   {d10::PATCH_MEMORY.start, 4864},
                   {d10::TONE_MEMORY.start, 16724}},
                  "D-10/D-20",
                  "D-10/D-20"},
        ModelCase{"one D-10 patch", {{d10::PATCH_MEMORY.start + 38, 38}}, "D-10/D-20", "D-10/D-20"},
        ModelCase{
            "the D-10's rhythm set-up", {{d10::RHYTHM_SETUP.start, 340}}, "D-10/D-20", "D-10/D-20"},
        ModelCase{"system bytes beyond the MT-32's 23",
                  {{SYSTEM + 23, 4}},
                  "LA synthesizer, model unclear",
                  "D-10/D-20, D-110"},
        ModelCase{"tones only",
                  {{d10::TONE_MEMORY.start, 16384}},
                  "LA synthesizer, model unclear",
                  "D-10/D-20, D-110, MT-32"},
        ModelCase{"the MT-32's whole system area",
                  {{SYSTEM, 23}, {d10::TIMBRE_MEMORY.start, 1024}, {d10::TONE_MEMORY.start, 16384}},
                  "MT-32",
                  "MT-32"},
        ModelCase{"the D-110's patches",
                  {{d10::linear_address(0x06, 0x00, 0x00), 128}, {d10::TONE_MEMORY.start, 256}},
                  "D-110",
                  "D-110"},
        ModelCase{"a D-110 patch with a D-10 patch",
                  {{d10::linear_address(0x06, 0x00, 0x00), 128}, {d10::PATCH_MEMORY.start, 38}},
                  "no known model",
                  ""},
        ModelCase{"an address of no model",
                  {{d10::linear_address(0x7F, 0x00, 0x00), 4}},
                  "no known model",
                  ""}),
    NameByWhat());

TEST(Syx, PacketsNeverCrossA256AddressBoundary) {
    const Bytes data(700, 0x05);
    std::vector<Bytes> messages;
    // From 07 01 00 (linear 7*16384 + 128): 128 bytes to the boundary, then
    // 256, 256 and 60.
    d10::append_dt1_packets(messages, DEVICE, d10::PATCH_MEMORY.start + 128, data.data(),
                            data.size());
    ASSERT_EQ(messages.size(), 4u);
    const std::size_t sizes[] = {128, 256, 256, 60};
    std::uint32_t address = d10::PATCH_MEMORY.start + 128;
    for (std::size_t i = 0; i < 4; ++i) {
        d10::Message message;
        ASSERT_EQ(d10::parse_message(messages[i].data(), messages[i].size(), message),
                  d10::ParseError::none);
        EXPECT_TRUE(message.checksum_ok);
        EXPECT_EQ(message.command, d10::DT1);
        EXPECT_EQ(message.address, address);
        EXPECT_EQ(message.data.size(), sizes[i]);
        address += static_cast<std::uint32_t>(sizes[i]);
    }
}

}  // namespace
