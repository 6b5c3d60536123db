// memcomp: the read-back planned on 256-address boundaries, and the program
// as a user runs it against the built-in simulated synthesizer: backups and
// restores proven, differing records named, the simulator's read-back
// faults in the report, a damaged file or a bad command line refused before
// the interface is touched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "bank_fixtures.h"
#include "d10/dump_file.h"
#include "d10/memory_image.h"
#include "d10/message.h"
#include "d10/records.h"
#include "d10/smf.h"
#include "d10/syx.h"
#include "midi/readback.h"
#include "support/run_program.h"
#include "synth/memory.h"

using namespace synth;

namespace {

using midi::Span;

// The factory memory of the simulated synthesizer as an image.
d10::MemoryImage factory_image() {
    // A default SynthMemory holds the factory contents, the same ones the tests expect of a
    // simulator that starts without a state file. That is why an image made here can be expected
    // to compare equal.
    const SynthMemory factory;
    d10::MemoryImage image;
    // Only addresses inside the dump runs are written, so they alone count as present in the
    // image. The ends are exclusive. The 10 padding bytes behind each tone are copied too: a dump
    // of this image announces 22662 bytes, 64 * 10 more than the 22022 that are compared.
    for (const d10::DumpRun& run : d10::handshake_dump_runs)
        for (std::uint32_t at = run.start; at < run.end(); ++at) image.write(at, factory.read(at));
    return image;
}

// Copies by iterator range, so 00 bytes, which are ordinary data in these messages, do not end the
// string early.
std::string as_string(const d10::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A .syx of the factory's patches from `first` on (`count` of them), with
// the name of the first one changed to `name`.
std::string patch_syx(int first, int count, const std::string& name = "") {
    const SynthMemory factory;
    std::vector<std::uint8_t> data;
    // Records lie 38 bytes apart without gaps. For first = 1 the data starts at 07 00 26 (0x26 =
    // 38), and with count = 2 it is 76 bytes long; the reports expected below repeat both numbers.
    const std::uint32_t start = d10::PATCH_MEMORY.start + first * d10::PATCH_RECORD_BYTES;
    for (std::uint32_t i = 0; i < count * d10::PATCH_RECORD_BYTES; ++i)
        data.push_back(factory.read(start + i));
    // Replaces only as many characters as `name` has; the rest of the name field stays the
    // factory's, and an empty name changes nothing. "Not the factory" has 15 letters, so the blank
    // the report shows behind it is the factory's own 16th character. `name` must fit the field,
    // since nothing here stops it running into the bytes behind.
    for (std::size_t i = 0; i < name.size(); ++i) data[d10::PATCH_NAME_OFFSET + i] = name[i];
    // The checksum is made after the name was changed, so the message is a valid one and the
    // changed name is a difference in the data, not damage to the file.
    return as_string(d10::dt1(0x10, start, data.data(), data.size()));
}

// Gives the lines that end in a newline; text behind the last newline is dropped, while empty
// lines are kept. "a\n\nb" gives "a" and "". A count of lines in a test therefore also shows that
// the last line was ended.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The whole line must match, not a part of it: an area line that went on with ", 1 not read" would
// not pass for the one without it.
bool has_line(const std::string& screen, const std::string& line) {
    for (const std::string& each : lines_of(screen))
        if (each == line) return true;
    return false;
}

// Looked for in standard error by the last test, where its absence stands for an interface that
// was never opened.
const char* const INTERFACE_NOTE = "MIDI interface";

// Runs the program inside the test's own directory, so files are named without a path, and the
// messages expected below show them that way. With no `env` the run goes to the built-in simulator
// with its factory memory, and nothing carries over from one run to the next.
ProgramRun memcomp(const TempDir& dir, const std::vector<std::string>& args,
                   const std::vector<std::string>& env = {}) {
    return run_program(program_path("memcomp"), args, env, "", dir.path());
}

// Checks the plan without running the program, in the two steps it is made in: record_spans picks
// the addresses to compare by asking a predicate, cut_requests turns them into requests.
TEST(MemcompPlan, RequestsStayInsideTheir256AddressBlocksAndSkipWhatIsNotCompared) {
    const d10::MemoryImage all = factory_image();
    const auto present = [&](std::uint32_t at) { return all.present(at); };

    // Tones: one request each, without the 10 padding bytes behind them.
    const std::vector<Span> tones =
        midi::cut_requests(midi::record_spans(d10::TONE_MEMORY, present));
    // Each tone starts a 256-address block of its own, and 246 of those addresses are record. The
    // 64 requests of 246 bytes make the 15744 bytes the program reports for tone memory.
    ASSERT_EQ(tones.size(), 64u);
    for (std::size_t i = 0; i < tones.size(); ++i) {
        EXPECT_EQ(tones[i].start, d10::TONE_MEMORY.start + 256 * i);
        EXPECT_EQ(tones[i].size, 246u);
    }

    // Patches: 38-byte records across the boundaries, cut at each one.
    const std::vector<Span> patches =
        midi::cut_requests(midi::record_spans(d10::PATCH_MEMORY, present));
    // 128 patches of 38 bytes are 4864 bytes, which is exactly 19 blocks of 256.
    ASSERT_EQ(patches.size(), 19u);
    // `at` follows the end of the request before, so the loop and the check behind it prove
    // together that the requests cover patch memory without a gap, an overlap or a missing tail.
    std::uint32_t at = d10::PATCH_MEMORY.start;
    for (const Span& request : patches) {
        EXPECT_EQ(request.start, at);
        EXPECT_LE(request.size, 256u);
        // end() is exclusive, hence the - 1: a request that fills its block ends on the first
        // address of the next one and would otherwise seem to cross.
        EXPECT_EQ(request.start / 256, (request.end() - 1) / 256);
        at = request.end();
    }
    EXPECT_EQ(at, d10::PATCH_MEMORY.end());

    // Records apart in one block go as one request; apart across a
    // boundary, as two.
    const auto only = [](std::vector<std::uint32_t> records) {
        // The list is captured by value because the predicate outlives the call of `only` that
        // made it; a reference to the parameter would dangle.
        return [records](std::uint32_t address) {
            for (std::uint32_t record : records) {
                const std::uint32_t start = d10::PATCH_MEMORY.start + record * 38;
                if (address >= start && address < start + 38) return true;
            }
            return false;
        };
    };
    // Patches 0 and 2 take offsets 0 to 37 and 76 to 113. Both lie in the first block, so the hole
    // between them does not split the request.
    EXPECT_EQ(midi::cut_requests(midi::record_spans(d10::PATCH_MEMORY, only({0, 2}))).size(), 1u);
    // Patch A-17 runs across the first boundary, A-21 lies behind it.
    const std::vector<Span> across =
        midi::cut_requests(midi::record_spans(d10::PATCH_MEMORY, only({6, 8})));
    // Record 6 takes offsets 228 to 265 and record 8 takes 304 to 341. The cut at 256 leaves 228
    // to 255 in the first request; the second runs from 256 to 341 and so holds the tail of record
    // 6, the hole and record 8.
    ASSERT_EQ(across.size(), 2u);
    EXPECT_EQ(across[0].start, d10::PATCH_MEMORY.start + 6 * 38);
    EXPECT_EQ(across[0].end(), d10::PATCH_MEMORY.start + 256);
    EXPECT_EQ(across[1].start, d10::PATCH_MEMORY.start + 256);
    EXPECT_EQ(across[1].end(), d10::PATCH_MEMORY.start + 9 * 38);
}

// The tool's promise: a backup, and a restore, each proven by read-back.
TEST(MemcompProgram, ProvesABackupSeesASetUpOverItAndProvesTheRestore) {
    TempDir dir;
    // The state file keeps the simulated memory between the separate program runs of this test.
    // Without it, what memprep and memput write would be gone before the next memcomp, and the
    // steps below depend on each other in this order.
    const std::string state = "MPU_PORT=sim:" + dir.file("d10.state");
    ASSERT_EQ(run_program(program_path("memgrab"), {"backup"}, {state}, "", dir.path()).exit_code,
              0);

    const ProgramRun backed_up = memcomp(dir, {"BACKUP.INT"}, {state});
    EXPECT_EQ(backed_up.exit_code, 0) << backed_up.out << backed_up.err;
    // The five areas add up to the total of the last line: 1024 + 4864 + 15744 + 340 + 50 = 22022.
    for (const char* area : {"timbre memory            05 00 00   1024 bytes compared, 4 requests",
                             "patch memory             07 00 00   4864 bytes compared, 19 requests",
                             "tone memory              08 00 00  15744 bytes compared, 64 requests",
                             "rhythm set-up            09 00 00    340 bytes compared, 2 requests",
                             "system area              10 00 00     50 bytes compared, 1 request"})
        EXPECT_TRUE(has_line(backed_up.out, area)) << area << "\n" << backed_up.out;
    EXPECT_TRUE(has_line(backed_up.out, "Equal: the synthesizer holds the file's 22022 bytes."));

    // memcomp leaves the interface as memput does: memprep can follow.
    ASSERT_EQ(run_program(program_path("memprep"), {D10_SOURCE_DIR "/sets/demo.tmb"}, {state}, "y",
                          dir.path())
                  .exit_code,
              0);
    // The set-up just sent is compared first, to show that it arrived; only then can the
    // differences found next be put down to it.
    const ProgramRun set = memcomp(dir, {D10_SOURCE_DIR "/sets/demo.tmb"}, {state});
    EXPECT_EQ(set.exit_code, 0) << set.out;
    EXPECT_TRUE(
        has_line(set.out, "timbre memory            05 00 00     64 bytes compared, 1 request"))
        << set.out;
    // This run has to find differences. It shows that the memory really changed in between, so
    // that the equality after the restore is more than the first result over again.
    const ProgramRun set_up = memcomp(dir, {"BACKUP.INT"}, {state});
    EXPECT_EQ(set_up.exit_code, 1);
    // The newline in front ties the text to the start of a line. Only the start is checked,
    // because the rest depends on the names and bytes in the demo set.
    EXPECT_NE(set_up.out.find("\ntimbre memory A-11: file tone "), std::string::npos) << set_up.out;
    EXPECT_NE(set_up.out.find("\ntone memory i01: file \""), std::string::npos) << set_up.out;
    EXPECT_NE(set_up.out.find("\nDifferent: "), std::string::npos) << set_up.out;

    ASSERT_EQ(run_program(program_path("memput"), {"backup"}, {state}, " ", dir.path()).exit_code,
              0);
    const ProgramRun restored = memcomp(dir, {"BACKUP.INT"}, {state});
    EXPECT_EQ(restored.exit_code, 0) << restored.out;
}

TEST(MemcompProgram, ADifferingRecordIsNamedWithBothNamesAndItsCountOfBytes) {
    TempDir dir;
    // Patch A-12 under another name, and A-13 as it is, as a .syx and as a
    // Standard MIDI File.
    const std::string syx = patch_syx(1, 2, "Not the factory");
    write_file(dir.file("two.syx"), syx);
    // The same message wrapped as a MIDI file. Both files go through the same checks below, so the
    // container must not show in the report.
    write_file(dir.file("two.mid"),
               as_string(d10::write_smf({d10::Bytes(syx.begin(), syx.end())}, 50)));
    for (const char* file : {"two.syx", "two.mid"}) {
        SCOPED_TRACE(file);
        const ProgramRun run = memcomp(dir, {file});
        EXPECT_EQ(run.exit_code, 1);
        const std::vector<std::string> lines = lines_of(run.out);
        // One line for the area, one for A-12 and the total. A-13 is equal and gets no line of its
        // own. ASSERT, because the lines are indexed next.
        ASSERT_EQ(lines.size(), 3u) << run.out;
        EXPECT_EQ(lines[0], "patch memory             07 00 00     76 bytes compared, 1 request");
        // rfind with position 0 can match at the start only, so this is a test for a prefix. The
        // synthesizer's name behind it is left open.
        EXPECT_EQ(lines[1].rfind("patch memory A-12: file \"Not the factory \", synthesizer \"", 0),
                  0u)
            << lines[1];
        // Every one of the 15 new letters differs from the factory's letter in its place, and the
        // 16th character is unchanged. Another factory name for A-12 could change this count here
        // and in the JSON test.
        EXPECT_NE(lines[1].find("\", 15 bytes differ"), std::string::npos) << lines[1];
        EXPECT_EQ(lines[2], "Different: 1 record (15 bytes) of the 76 bytes compared.");
    }
}

// --json: the same result as one object on standard output, nothing else
// there; the exit code as without it.
TEST(MemcompProgram, JsonGivesTheResultAsOneObject) {
    TempDir dir;
    write_file(dir.file("two.syx"), patch_syx(1, 2, "Not the factory"));
    const ProgramRun run = memcomp(dir, {"--json", "two.syx"});
    EXPECT_EQ(run.exit_code, 1);
    // The object must fit on one line, ended by a newline; any further line on standard output
    // would fail here, before the parsing.
    ASSERT_EQ(lines_of(run.out).size(), 1u) << run.out;
    const nlohmann::json result = nlohmann::json::parse(run.out);
    EXPECT_EQ(result["file"], "two.syx");
    // Unit numbers are the device id plus one: 17, used when no unit is given, is 0x10 in the
    // messages.
    EXPECT_EQ(result["unit"], 17);
    EXPECT_EQ(result["result"], "different");
    EXPECT_EQ(result["compared_bytes"], 76);
    EXPECT_EQ(result["differing_bytes"], 15);
    ASSERT_EQ(result["differences"].size(), 1u);
    EXPECT_EQ(result["differences"][0]["record"], "patch memory A-12");
    // The quotation marks are part of the value, as in the text report, and keep the trailing
    // blank of the name visible.
    EXPECT_EQ(result["differences"][0]["file"], "\"Not the factory \"");
    EXPECT_EQ(result["differences"][0]["differing_bytes"], 15);

    // Nothing answers: not compared, and the reason stays on standard error.
    const ProgramRun silent =
        memcomp(dir, {"two.syx", "--json", "-u", "18"}, {"MPU_SIM=unit_device_id=0x10"});
    // The exit code is 1 for "different" and for "not compared" alike; only the result field tells
    // a script which of the two it was.
    EXPECT_EQ(silent.exit_code, 1);
    const nlohmann::json unread = nlohmann::json::parse(silent.out);
    EXPECT_EQ(unread["result"], "not compared");
    EXPECT_EQ(unread["unit"], 18);
    EXPECT_GT(unread["unread_requests"].get<int>(), 0);
    EXPECT_NE(silent.err.find("answers no data requests"), std::string::npos);
}

TEST(MemcompProgram, ATonesPaddingIsNeverCompared) {
    TempDir dir;
    d10::MemoryImage image = factory_image();
    // Fills offsets 246 to 255 of the first tone, the whole of its padding, with a value of its
    // own. The dump carries these bytes, so the file differs from a plain factory dump, yet the
    // result and the count of 22022 bytes must stay the same.
    for (std::uint32_t i = d10::TONE_RECORD_BYTES; i < d10::TONE_STRIDE; ++i)
        image.write(d10::TONE_MEMORY.start + i, 0x55);
    write_file(dir.file("PADDED.INT"), as_string(d10::handshake_dump(image, 0x10)));
    const ProgramRun run = memcomp(dir, {"PADDED.INT"});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(has_line(run.out, "Equal: the synthesizer holds the file's 22022 bytes."));
}

// A dump of ALL stands for every record of the dumped areas. A DAT that
// lost a 00 on the cable keeps a right checksum; comparing only the bytes
// the file holds found such a backup equal.
TEST(MemcompProgram, RecordBytesADumpLacksAreDifferences) {
    // Kept as separate messages, so that a case can take out or shorten a single one and join the
    // rest unchanged.
    const std::vector<d10::Bytes> whole = d10::handshake_dump_messages(factory_image(), 0x10);
    // The dump without the message at `linear`, or with it one data byte short.
    const auto edited = [&](std::uint32_t linear, bool drop, std::size_t keep_messages = 0) {
        d10::Bytes file;
        for (std::size_t m = 0; m < whole.size(); ++m) {
            if (keep_messages != 0 && m >= keep_messages) break;
            d10::Message message;
            d10::parse_message(whole[m].data(), whole[m].size(), message);
            // Matches only a DAT that starts at exactly this address. An address in the middle of
            // a message would match nothing and give back the whole dump, so the cases pass the
            // start of an area or of a tone.
            if (message.command == d10::DAT && message.address == linear) {
                if (drop) continue;
                // The message is built anew from the shorter data instead of being cut, which
                // gives it a checksum that fits. The loss then shows only in the byte counts, not
                // as a damaged message.
                const d10::Bytes shorter =
                    d10::dat(0x10, linear, message.data.data(), message.data.size() - 1);
                file.insert(file.end(), shorter.begin(), shorter.end());
                continue;
            }
            file.insert(file.end(), whole[m].begin(), whole[m].end());
        }
        return as_string(file);
    };
    // Records count from 0, so index 4 is the fifth tone.
    const std::uint32_t tone_5 = d10::record_address(d10::TONE_MEMORY, 4);
    // The numbers follow from the whole dump. A byte lost from the system area leaves 50 - 1 = 49
    // there, 22022 - 1 = 22021 in all and 22662 - 1 = 22661 in the DAT messages. A lost tone
    // leaves 15744 - 246 = 15498 bytes in 63 requests and 22022 - 246 = 21776 in all.
    const struct {
        const char* name;
        std::string file;
        int exit_code;
        std::vector<std::string> lines;
    } cases[] = {
        {"the system area's DAT a byte short",
         edited(d10::SYSTEM_AREA.start, false),
         1,
         {"X.INT: the WSD announces 22662 bytes, the DAT messages hold 22661",
          "system area              10 00 00     49 bytes compared, 1 request, 1 byte not in "
          "the file",
          "system area: 1 byte not in the file",
          "Different: 1 record (1 byte, not in the file) of the 22021 bytes compared."}},
        {"a tone's DAT lost whole",
         edited(tone_5, true),
         1,
         {"tone memory              08 00 00  15498 bytes compared, 63 requests, 246 bytes not "
          "in the file",
          "Different: 1 record (246 bytes, not in the file) of the 21776 bytes compared."}},
        // memput never sends what follows the EOD: nor is it compared.
        {"a DAT behind the EOD",
         [&] {
             // The complete dump already ends in its EOD, so the DAT appended here is valid in
             // itself and lies behind the end.
             d10::Bytes file = d10::handshake_dump(factory_image(), 0x10);
             const std::uint8_t other[4] = {0x01, 0x02, 0x03, 0x04};
             const d10::Bytes dat = d10::dat(0x10, d10::TIMBRE_MEMORY.start, other, 4);
             file.insert(file.end(), dat.begin(), dat.end());
             return as_string(file);
         }(),
         0,
         {"Equal: the synthesizer holds the file's 22022 bytes."}},
        // Its last byte is padding, which is not compared.
        {"a tone's DAT a byte short",
         edited(tone_5, false),
         0,
         {"X.INT: the WSD announces 22662 bytes, the DAT messages hold 22661",
          "Equal: the synthesizer holds the file's 22022 bytes."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("X.INT"), c.file);
        const ProgramRun run = memcomp(dir, {"X.INT"});
        EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
        // Each listed line must appear somewhere in the output; other lines may stand beside them.
        // The WSD note is no failure by itself: the last case prints it and still exits with 0.
        for (const std::string& line : c.lines) EXPECT_TRUE(has_line(run.out, line)) << line;
    }
}

// What the simulated synthesizer's data-request faults come to in the report.
TEST(MemcompProgram, ReadBackFaultsShowInTheReport) {
    struct Case {
        const char* settings;
        int exit_code;
        const char* line;  // a line the report holds
    };
    // A request gets ten attempts. Nine answers with a bad checksum therefore still leave one good
    // one, while ten use them all up. Answers from a wrong address or device id count as no
    // answer. With answer_part_bytes=30 the 76 bytes come as 30 + 30 + 16 and have to be put
    // together before they are compared.
    const Case cases[] = {
        // Every answer's first byte changed, its checksum right: the
        // difference is believed once a second answer agrees.
        {"answer_change=100", 1, "Different: 1 record (1 byte) of the 76 bytes compared."},
        // One answer so: a second answer disagrees, a third settles it.
        {"answer_change=1", 0,
         "  answers to the request for 07 00 26 (76 bytes) disagreed; read again until two agreed"},
        {"answer_bad_checksum=9", 0, "Equal: the synthesizer holds the file's 76 bytes."},
        {"answer_bad_checksum=10", 1,
         "  no valid answer to the request for 07 00 26 (76 bytes) in 10 attempts: not compared"},
        {"answer_wrong_address", 1, "Not compared; 1 request (76 bytes) could not be read."},
        {"answer_device_id=0x11", 1, "Not compared; 1 request (76 bytes) could not be read."},
        {"answer_traffic=note", 0, "Equal: the synthesizer holds the file's 76 bytes."},
        {"answer_traffic=exclusive", 0, "Equal: the synthesizer holds the file's 76 bytes."},
        // A unit that answers one request in several smaller messages.
        {"answer_part_bytes=30", 0, "Equal: the synthesizer holds the file's 76 bytes."},
        {"answer_part_bytes=1", 0, "Equal: the synthesizer holds the file's 76 bytes."},
        // Active sensing on its own clock, inside the answers: the interface
        // takes it out, and the gaps it leaves break no answer.
        {"active_sensing,active_sensing_ms=20,sensing_inside", 0,
         "Equal: the synthesizer holds the file's 76 bytes."},
    };
    TempDir dir;
    // The patches are the factory's own, so whatever a run reports as different or unread comes
    // from the fault it was given.
    write_file(dir.file("two.syx"), patch_syx(1, 2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        const ProgramRun run = memcomp(dir, {"two.syx"}, {std::string("MPU_SIM=") + c.settings});
        EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
        EXPECT_TRUE(has_line(run.out, c.line)) << run.out;
    }
}

// The whole dump would take 90 requests. If the first one stays without a valid answer through its
// attempts, the run ends there instead of waiting through the attempts of the other 89.
TEST(MemcompProgram, ASynthesizerThatAnswersNothingIsGivenUpAfterTheFirstRequest) {
    TempDir dir;
    write_file(dir.file("BACKUP.INT"), as_string(d10::handshake_dump(factory_image(), 0x10)));
    const ProgramRun run = memcomp(dir, {"BACKUP.INT"}, {"MPU_SIM=answer_silent"});
    EXPECT_EQ(run.exit_code, 1);
    // Compared as a whole, so that a message about a second request, or a line for an area, would
    // fail the test.
    EXPECT_EQ(run.out,
              "  no valid answer to the request for 05 00 00 (256 bytes) in 10 attempts: not "
              "compared\nNot compared; 1 request (256 bytes) could not be read.\n");
    EXPECT_NE(
        run.err.find(
            "memcomp: the synthesizer answers no data requests (nothing came back at all: is the "
            "synthesizer on, at unit 17"),
        std::string::npos)
        << run.err;
}

// A FIFO as the port hands the program back what it wrote, as a loop in
// the cabling or a port that echoes does: the hint says so.
TEST(MemcompProgram, APortThatSendsBackItsRequestsIsNamedAsALoop) {
    TempDir dir;
    write_file(dir.file("BACKUP.INT"), as_string(d10::handshake_dump(factory_image(), 0x10)));
    // The FIFO gives back whatever is written to it, in the same order. A plain path in MPU_PORT
    // is opened as a port; the simulator needs the "sim:" in front.
    ASSERT_EQ(mkfifo(dir.file("loop").c_str(), 0600), 0);
    // The selection leaves the 38 bytes of patch A-11 out of the whole dump, which is enough for
    // one request to come back.
    const ProgramRun run =
        memcomp(dir, {"--only", "patches:A-11", "BACKUP.INT"}, {"MPU_PORT=" + dir.file("loop")});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err,
              "memcomp: the synthesizer answers no data requests (only the program's own messages "
              "came back, unchanged: a loop in the cabling, MIDI thru on the interface or a port "
              "that echoes (Midi Through) sends them back; is the synthesizer at unit 17, "
              "connected both ways, and in its play mode?)\n");
}

// The silence comes in the middle here: timbre memory has been answered before it, so the
// synthesizer is known to be there and the areas behind the failed request are still read.
TEST(MemcompProgram, ARequestThatFailsIsNamedAndTheComparisonGoesOn) {
    TempDir dir;
    write_file(dir.file("BACKUP.INT"), as_string(d10::handshake_dump(factory_image(), 0x10)));
    const ProgramRun run = memcomp(dir, {"BACKUP.INT"}, {"MPU_SIM=silent_address=070200"});
    EXPECT_EQ(run.exit_code, 1);
    const std::vector<std::string> lines = lines_of(run.out);
    // Five area lines, the message about the failed request and the verdict. The message comes
    // before the line of its area, which puts it at index 1, behind timbre memory.
    ASSERT_EQ(lines.size(), 7u) << run.out;
    EXPECT_EQ(lines[1],
              "  no valid answer to the request for 07 02 00 (256 bytes) in 10 attempts: not "
              "compared");
    // 07 02 00 is 2 * 128 = 256 addresses into patch memory, its second block. Without that block
    // 4864 - 256 = 4608 bytes remain here and 22022 - 256 = 21766 in the verdict, which may then
    // no longer say "Equal".
    EXPECT_EQ(lines[2],
              "patch memory             07 00 00   4608 bytes compared, 19 requests, 1 not read");
    EXPECT_EQ(lines[3].rfind("tone memory              08 00 00  15744 bytes compared", 0), 0u);
    EXPECT_EQ(lines[6],
              "Not proven: the 21766 bytes compared are equal; 1 request (256 bytes) could not be "
              "read.");
}

TEST(MemcompProgram, RolandsFactoryFileIsComparedWithoutTheD5sBlocks) {
    TempDir dir;
    write_file(dir.file("factory.mid"), bank_fixtures::roland_factory_mid(factory_image()));
    const ProgramRun run = memcomp(dir, {"factory.mid"});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    // The note has to be the very first output. The 768 bytes are left out of the comparison and
    // of its count, and do not keep the verdict from being "Equal".
    EXPECT_EQ(run.out.rfind("768 bytes for areas outside the D-10's memory (the D-5's blocks at 0D "
                            "00 00): not compared\n",
                            0),
              0u)
        << run.out;
    EXPECT_TRUE(has_line(run.out, "Equal: the synthesizer holds the file's 22022 bytes."))
        << run.out;
}

// The file puts the rhythm track in front of the patches, but the report has the patches first.
// Read in the order of the file, the silent track would be the first request, and a first request
// without an answer ends the run.
TEST(MemcompProgram, TheD20sOwnAreasAreReadLastSoThatAD10sSilenceThereStopsNothing) {
    TempDir dir;
    const std::uint8_t track[4] = {0x01, 0x02, 0x03, 0x04};
    write_file(dir.file("d20.syx"),
               as_string(d10::dt1(0x10, d10::RHYTHM_TRACK.start, track, 4)) + patch_syx(1, 2));
    const ProgramRun run = memcomp(dir, {"d20.syx"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out,
              "patch memory             07 00 00     76 bytes compared, 1 request\n"
              "  no valid answer to the request for 0B 00 00 (4 bytes) in 10 attempts: not "
              "compared\n"
              "rhythm track             0B 00 00      0 bytes compared, 1 request, 1 not read\n"
              "Not proven: the 76 bytes compared are equal; 1 request (4 bytes) could not be "
              "read.\n");
}

TEST(MemcompProgram, AD20AreaTheSynthesizerAnswersNothingInIsNotAskedForToItsEnd) {
    // The whole rhythm track, ten requests, against a D-10: one request
    // waits through its ten attempts, the other nine are not made.
    TempDir dir;
    // 2432 bytes make nine requests of 256 and a last one of 128. After the first has failed, the
    // other nine hold 8 * 256 + 128 = 2176 bytes.
    const std::vector<std::uint8_t> track(d10::RHYTHM_TRACK.size(), 0x01);
    std::vector<d10::Bytes> messages;
    // Too much data for one message, so it is split into several DT1 packets, which are then
    // joined to one file.
    d10::append_dt1_packets(messages, 0x10, d10::RHYTHM_TRACK.start, track.data(), track.size());
    write_file(dir.file("track.syx"), as_string(d10::join_messages(messages)) + patch_syx(1, 2));
    const ProgramRun run = memcomp(dir, {"track.syx"});
    EXPECT_EQ(run.exit_code, 1);
    // Requests that were not made count as not read, in the area's line and in the verdict: the
    // report must not look better because the program stopped asking.
    EXPECT_EQ(run.out,
              "patch memory             07 00 00     76 bytes compared, 1 request\n"
              "  no valid answer to the request for 0B 00 00 (256 bytes) in 10 attempts: not "
              "compared\n"
              "  the other 9 requests (2176 bytes) not made: the synthesizer answers nothing "
              "there (a D-10 has no rhythm track)\n"
              "rhythm track             0B 00 00      0 bytes compared, 10 requests, 10 not read\n"
              "Not proven: the 76 bytes compared are equal; 10 requests (2432 bytes) could not be "
              "read.\n");
}

TEST(MemcompProgram, TheUnitNumberChoosesTheSynthesizer) {
    TempDir dir;
    write_file(dir.file("two.syx"), patch_syx(1, 2));
    // Device id 0x11 is unit 18. Both spellings of the option must reach it, and the run without
    // the option asks unit 17 and gets no answer.
    const std::string unit_18 = "MPU_SIM=unit_device_id=0x11";
    EXPECT_EQ(memcomp(dir, {"--unit", "18", "two.syx"}, {unit_18}).exit_code, 0);
    EXPECT_EQ(memcomp(dir, {"--unit=18", "two.syx"}, {unit_18}).exit_code, 0);
    const ProgramRun other = memcomp(dir, {"two.syx"}, {unit_18});
    EXPECT_EQ(other.exit_code, 1);
    EXPECT_NE(other.err.find("at unit 17"), std::string::npos);
}

// Nothing is sent for a file that is not whole, or a command line that is
// wrong: the interface is never even opened.
TEST(MemcompProgram, ADamagedFileOrABadCommandLineIsRefusedBeforeTheInterface) {
    TempDir dir;
    const d10::Bytes good = d10::handshake_dump(factory_image(), 0x10);
    d10::Bytes bad_sum = good;
    // The first DAT starts at offset 13, behind the WSD. Flipping the lowest bit keeps the byte a
    // valid data byte below 0x80, so the checksum is the only thing wrong with the message.
    bad_sum[13 + 20] ^= 0x01;  // a data byte of the first DAT
    write_file(dir.file("BADSUM.INT"), as_string(bad_sum));
    write_file(dir.file("CUT.INT"), as_string(d10::Bytes(good.begin(), good.begin() + 500)));
    // The last 6 bytes are the EOD message; the 91 messages in front of it stay whole.
    write_file(dir.file("NOEOD.INT"), as_string(d10::Bytes(good.begin(), good.end() - 6)));
    write_file(dir.file("empty.syx"), "");
    // The General MIDI "system on" message: well-formed, but without any data for this
    // synthesizer. It holds no 00 byte, so the literal is passed on in full length.
    write_file(dir.file("gm.syx"), "\xF0\x7E\x7F\x09\x01\xF7");
    const std::uint8_t d110_patch[4] = {0x00, 0x10, 0x20, 0x30};
    write_file(dir.file("d110.syx"),
               as_string(d10::dt1(0x10, d10::linear_address(0x06, 0, 0), d110_patch, 4)));
    // The length gives this file away, not the values: exactly 23 bytes at the start of the system
    // area, where the D-10 has 50.
    const d10::Bytes mt32_system(23, 0x03);
    write_file(dir.file("mt32.syx"),
               as_string(d10::dt1(0x10, d10::SYSTEM_AREA.start, mt32_system.data(), 23)));
    // Data only where nothing is compared: once "Equal ... 0 bytes", exit 0.
    const std::uint8_t one = 0x00;
    // One byte each. 08 01 76 is 128 + 118 = 246 addresses into tone memory, the first padding
    // byte of the first tone. tone.syx is the exception: its byte is compared, so it is refused
    // only when --only selects something else.
    for (const auto& [name, high, middle, low] :
         {std::tuple<const char*, int, int, int>{"padding.syx", 0x08, 0x01, 0x76},
          {"display.syx", 0x20, 0x00, 0x00},
          {"d5.syx", 0x0D, 0x00, 0x00},
          {"tone.syx", 0x08, 0x00, 0x00}})
        write_file(dir.file(name),
                   as_string(d10::dt1(0x10, d10::linear_address(high, middle, low), &one, 1)));
    struct Case {
        std::vector<std::string> args;
        // Only the start of standard error. For missing.syx the reason behind the name is left
        // open.
        const char* error;
    };
    // Several bad command lines name CUT.INT, or files that do not exist. The error expected is
    // still the one about the command line, so the arguments must be checked before a file is
    // read. Units 16 and 33 lie just outside the range of 17 to 32.
    const Case cases[] = {
        {{"padding.syx"}, "memcomp: padding.syx: no data that is compared in the file"},
        {{"display.syx"}, "memcomp: display.syx: no data that is compared in the file"},
        {{"d5.syx"}, "memcomp: d5.syx: no data that is compared in the file"},
        // A dump file is refused as memput refuses it, with its reason.
        {{"BADSUM.INT"},
         "memcomp: BADSUM.INT: message 2 at byte offset 13, a DAT message, has a wrong checksum "
         "(memput refuses the file); nothing compared"},
        {{"CUT.INT"},
         "memcomp: CUT.INT: message 4 at byte offset 339 is cut off by the end of the file "
         "(memput refuses the file); nothing compared"},
        {{"NOEOD.INT"},
         "memcomp: NOEOD.INT: the file ends at byte offset 23575 after 91 messages, without an "
         "EOD message (memput refuses the file); nothing compared"},
        {{"empty.syx"}, "memcomp: empty.syx: empty file"},
        {{"gm.syx"}, "memcomp: gm.syx: no data of the synthesizer's memory in the file"},
        {{"d110.syx"},
         "memcomp: d110.syx: byte 0: data for 06 00 00, outside the D-10/D-20's memory"},
        {{"mt32.syx"},
         "memcomp: mt32.syx: byte 0: the data is for the MT-32, not the D-10/D-20 (the system "
         "area is written in exactly the MT-32's 23 bytes); nothing compared"},
        {{"missing.syx"}, "memcomp: missing.syx: "},
        {{}, "memcomp: no file named"},
        {{"a.syx", "b.syx"}, "memcomp: more than one file named"},
        {{"--unit", "16", "CUT.INT"}, "memcomp: bad unit number \"16\": a unit is 17 to 32"},
        {{"--unit", "33", "CUT.INT"}, "memcomp: bad unit number \"33\": a unit is 17 to 32"},
        {{"CUT.INT", "--unit"}, "memcomp: option \"--unit\" needs a value N"},
        {{"--verify", "CUT.INT"}, "memcomp: unknown option \"--verify\""},
        {{"--only", "drums", "tone.syx"}, "memcomp: --only: no area \"drums\""},
        {{"--only", "patches", "tone.syx"},
         "memcomp: tone.syx: nothing of the file in the selection \"patches\"; nothing compared"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const ProgramRun run = memcomp(dir, c.args);
        EXPECT_EQ(run.exit_code, 1);
        // The refusal goes to standard error alone, so a script reading standard output never
        // takes part of a report for a result.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
        EXPECT_EQ(run.err.find(INTERFACE_NOTE), std::string::npos) << run.err;
    }
}

}  // namespace
