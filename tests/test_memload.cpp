// memload: the records a file writes and their order, and the program on
// the built-in simulator, clean and with its faults, and against d10sim on
// a pseudo-terminal in real time: every record it reports as verified is in
// the synthesizer's memory, the one it could not verify is named, and a
// file it refuses leaves the interface untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bank_fixtures.h"
#include "d10/checked_bank.h"
#include "d10/dump_file.h"
#include "d10/memory_map.h"
#include "d10/message.h"
#include "d10/records.h"
#include "d10/set_file.h"
#include "memload/memload.h"
#include "memread/memread.h"
#include "ports/interface_state.h"
#include "simstack/state_file.h"
#include "support/child_process.h"
#include "support/pty_relay.h"
#include "support/run_program.h"
#include "support/terminal_child.h"
#include "synth/memory.h"

namespace {

using bank_fixtures::text_of;

const char* const INTERFACE_NOTE = "MIDI interface";

// A memory unlike the factory's in every byte of the dump runs.
d10::MemoryImage other_image() {
    const synth::SynthMemory factory;
    d10::MemoryImage image;
    for (const d10::DumpRun& run : d10::handshake_dump_runs)
        for (std::uint32_t at = run.start; at < run.end(); ++at)
            image.write(at, static_cast<std::uint8_t>((factory.read(at) + 1) & 0x7F));
    return image;
}

// The image's dump runs as a .syx, as memread writes it.
std::string syx_of(const d10::MemoryImage& image) {
    return text_of(memread::syx_file_bytes(image, 0x10));
}

synth::SynthMemory state_memory(const TempDir& dir) {
    synth::SynthMemory memory;
    ports::InterfaceState interface;
    std::string error;
    EXPECT_TRUE(simstack::load_sim_state(dir.file("d10.state"), memory, interface, error)) << error;
    return memory;
}

ProgramRun memload(const TempDir& dir, const std::vector<std::string>& args,
                   const std::vector<std::string>& env = {}) {
    std::vector<std::string> all = {"MPU_PORT=sim:" + dir.file("d10.state")};
    all.insert(all.end(), env.begin(), env.end());
    return run_program(program_path("memload"), args, all, "", dir.path());
}

// memcomp of the file, against the same simulated synthesizer, says Equal.
void expect_memcomp_equal(const TempDir& dir, const std::string& file) {
    const ProgramRun compared = run_program(
        program_path("memcomp"), {file}, {"MPU_PORT=sim:" + dir.file("d10.state")}, "", dir.path());
    EXPECT_EQ(compared.exit_code, 0) << compared.out;
    EXPECT_NE(compared.out.find("\nEqual: the synthesizer holds the file's 22022 bytes."),
              std::string::npos)
        << compared.out;
}

d10::CheckedBank checked(const std::string& path) {
    d10::CheckedBank bank;
    std::string error;
    EXPECT_TRUE(d10::load_checked_bank(path, bank, error)) << error;
    return bank;
}

// Every record of `bank` that the run did not name as failed holds the
// file's bytes in the synthesizer; the count of those named.
int check_verified_records_are_in_memory(const d10::CheckedBank& bank, const ProgramRun& run,
                                         const d10::MemoryImage& memory) {
    int failed = 0;
    for (const memload::Record& record : memload::plan_records(bank, nullptr)) {
        if (memload::named_as_not_verified(run.out, bank, record)) {
            ++failed;
            continue;
        }
        for (const midi::Span& piece : record.pieces)
            for (std::uint32_t at = piece.start; at < piece.end(); ++at)
                EXPECT_EQ(memory.read(at), bank.bank.image.read(at))
                    << d10::area_record_label(*record.area, record.number) << " at "
                    << d10::seven_bit_text(at) << " reported verified\n"
                    << run.out;
    }
    return failed;
}

TEST(MemloadPlan, ToneMemoryFirstThenTimbresPatchesRhythmAndSystemWithoutPadding) {
    TempDir dir;
    write_file(dir.file("all.syx"), syx_of(other_image()));
    const d10::CheckedBank bank = checked(dir.file("all.syx"));
    const std::vector<memload::Record> records = memload::plan_records(bank, nullptr);
    ASSERT_EQ(records.size(), 64u + 128 + 128 + 85 + 1);
    const d10::Area* order[] = {&d10::TONE_MEMORY, &d10::TIMBRE_MEMORY, &d10::PATCH_MEMORY,
                                &d10::RHYTHM_SETUP, &d10::SYSTEM_AREA};
    std::size_t n = 0;
    for (const d10::Area* area : order)
        for (std::uint32_t record = 0; record < area->record_count; ++record, ++n) {
            ASSERT_EQ(records[n].area->start, area->start) << n;
            EXPECT_EQ(records[n].number, record);
            // One DT1 for a record, never a tone's 10 padding bytes.
            ASSERT_EQ(records[n].pieces.size(), 1u);
            EXPECT_EQ(records[n].pieces[0].start, d10::record_address(*area, record));
            EXPECT_EQ(records[n].pieces[0].size, area->record_bytes);
        }

    // A selection cuts the records to what it names; a patch set's records
    // go without their last byte, as memcomp compares them.
    std::string error;
    const auto only = d10::Selection::parse("patches:A-12..A-13,tones:i64", error);
    ASSERT_TRUE(only) << error;
    const std::vector<memload::Record> chosen = memload::plan_records(bank, &*only);
    ASSERT_EQ(chosen.size(), 3u);
    EXPECT_EQ(d10::area_record_label(*chosen[0].area, chosen[0].number), "tone memory i64");
    EXPECT_EQ(d10::area_record_label(*chosen[1].area, chosen[1].number), "patch memory A-12");
    EXPECT_EQ(d10::area_record_label(*chosen[2].area, chosen[2].number), "patch memory A-13");

    const d10::CheckedBank patch_set = checked(D10_SOURCE_DIR "/sets/demo.ptc");
    for (const memload::Record& record : memload::plan_records(patch_set, nullptr))
        if (record.area->start == d10::PATCH_MEMORY.start) {
            ASSERT_EQ(record.pieces.size(), 1u);
            EXPECT_EQ(record.pieces[0].size, d10::PATCH_RECORD_BYTES - 1);
        }
}

// A whole bank unlike the synthesizer's memory, written and proven: the
// simulator's own memory holds it, and memcomp says Equal.
TEST(MemloadProgram, WritesAWholeBankThatMemcompThenFindsEqual) {
    TempDir dir;
    write_file(dir.file("other.syx"), syx_of(other_image()));
    const ProgramRun run = memload(dir, {"other.syx"});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(run.out.rfind("Wrote and verified 128 timbres, 128 patches, 64 tones, 85 rhythm keys "
                            "and the system area in ",
                            0),
              0u)
        << run.out;
    // The time the run stands for on the simulated cable: every byte written
    // and read back at 3125 bytes a second at least.
    std::smatch time;
    ASSERT_TRUE(std::regex_search(run.out, time,
                                  std::regex(" in ([0-9.]+) s on the simulated cable\\.\n$")))
        << run.out;
    EXPECT_GE(std::stod(time[1]), 2 * 22022 / 3125.0) << run.out;
    // No progress line into a file or a pipe.
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    EXPECT_EQ(check_verified_records_are_in_memory(checked(dir.file("other.syx")), run,
                                                   state_memory(dir)),
              0);
    expect_memcomp_equal(dir, "other.syx");
}

// The text form and its JSON, which memlist and memconv read, go in and
// compare as the .syx they were made from.
TEST(MemloadProgram, TheTextFormAndItsJsonGoInAndCompareEqual) {
    for (const char* kind : {"d10", "json"}) {
        SCOPED_TRACE(kind);
        TempDir dir;
        write_file(dir.file("other.syx"), syx_of(other_image()));
        const std::string bank = std::string("other.") + kind;
        ASSERT_EQ(
            run_program(program_path("memconv"), {"other.syx", bank}, {}, "", dir.path()).exit_code,
            0);
        const ProgramRun run = memload(dir, {bank});
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        EXPECT_EQ(check_verified_records_are_in_memory(checked(dir.file("other.syx")), run,
                                                       state_memory(dir)),
                  0);
        expect_memcomp_equal(dir, bank);
    }
}

// Roland's factory set in its .mid form, into a synthesizer that holds
// other data; memcomp of the same file then says Equal.
TEST(MemloadProgram, RolandsFactoryMidiFileGoesInAndMemcompFindsItEqual) {
    TempDir dir;
    std::string error;
    synth::SynthMemory memory;
    const d10::MemoryImage other = other_image();
    for (const d10::DumpRun& run : d10::handshake_dump_runs)
        for (std::uint32_t at = run.start; at < run.end(); ++at) memory.write(at, other.read(at));
    ASSERT_TRUE(simstack::save_sim_state(dir.file("d10.state"), memory,
                                         ports::InterfaceState{false, true}, error))
        << error;
    const synth::SynthMemory factory;
    write_file(dir.file("factory.mid"), bank_fixtures::roland_factory_mid(factory));

    const ProgramRun run = memload(dir, {"factory.mid"});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(run.out.rfind("768 bytes for areas outside the D-10's memory (the D-5's blocks at 0D "
                            "00 00): not written\n",
                            0),
              0u)
        << run.out;
    expect_memcomp_equal(dir, "factory.mid");
}

// The line about data outside the D-10's memory names what the file holds
// there: the display, the D-5's blocks, both, or nothing at all.
TEST(MemloadProgram, TheLineAboutDataOutsideTheMemoryNamesOnlyWhatTheFileHolds) {
    TempDir dir;
    const std::uint8_t patch[38] = {};
    const std::uint8_t text[4] = {'D', '-', '1', '0'};
    const d10::Bytes one_patch = d10::dt1(0x10, d10::PATCH_MEMORY.start, patch, sizeof patch);
    const d10::Bytes display = d10::dt1(0x10, d10::linear_address(0x20, 0, 0), text, sizeof text);
    const d10::Bytes d5 = d10::dt1(0x10, d10::linear_address(0x0D, 0, 0), text, sizeof text);
    const struct {
        std::vector<d10::Bytes> messages;
        const char* line;  // the first line, or "" for none of its kind
    } cases[] = {
        {{one_patch}, ""},
        {{one_patch, display},
         "4 bytes for areas outside the D-10's memory (the display): not written\n"},
        {{d5, one_patch},
         "4 bytes for areas outside the D-10's memory (the D-5's blocks at 0D 00 00): not "
         "written\n"},
        {{d5, one_patch, display},
         "8 bytes for areas outside the D-10's memory (the D-5's blocks at 0D 00 00, the "
         "display): not written\n"},
    };
    for (const auto& c : cases) {
        std::string file;
        for (const d10::Bytes& message : c.messages) file += bank_fixtures::text_of(message);
        write_file(dir.file("bank.syx"), file);
        const ProgramRun run = memload(dir, {"--dry-run", "bank.syx"});
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        if (*c.line)
            EXPECT_EQ(run.out.rfind(c.line, 0), 0u) << run.out;
        else
            EXPECT_EQ(run.out.find("outside the D-10's memory"), std::string::npos) << run.out;
    }
}

struct FaultCase {
    const char* name;
    const char* settings;
    int exit_code;
    int failed_records;   // named as not verified
    const char* out_has;  // a text of standard output, or ""
};

// Faults the read-back overcomes, a record that never takes, and the cable's
// noise: whatever the fault, no record is reported verified that is not in
// the synthesizer's memory.
TEST(MemloadProgram, UnderTheSimulatorsFaultsOnlyWhatIsInMemoryIsReportedVerified) {
    const FaultCase cases[] = {
        {"damaged answers", "answer_bad_checksum=3", 0, 0, ""},
        {"a changed answer, sent again", "answer_change=2", 0, 0, ""},
        {"answers cut into several DT1s", "answer_part_bytes=7", 0, 0, ""},
        {"answers behind other traffic", "answer_traffic=exclusive", 0, 0, ""},
        {"active sensing inside the answers", "active_sensing,active_sensing_ms=20,sensing_inside",
         0, 0, ""},
        {"a patch that never takes", "ignore_write_address=070230", 1, 1, "patch memory A-21 \""},
        {"lost bytes to the synthesizer", "to_synth_loss=0.003,noise_seed=3", -1, -1, ""},
        {"lost and changed bytes from it",
         "from_synth_loss=0.0005,from_synth_change=0.0005,noise_seed=5", -1, -1, ""},
    };
    for (const FaultCase& fault : cases) {
        SCOPED_TRACE(fault.name);
        TempDir dir;
        write_file(dir.file("other.syx"), syx_of(other_image()));
        const ProgramRun run =
            memload(dir, {"other.syx"}, {std::string("MPU_SIM=") + fault.settings});
        const int failed = check_verified_records_are_in_memory(checked(dir.file("other.syx")), run,
                                                                state_memory(dir));
        if (fault.exit_code >= 0) {
            EXPECT_EQ(run.exit_code, fault.exit_code) << run.out << run.err;
            EXPECT_EQ(failed, fault.failed_records) << run.out;
        } else {
            // The noise decides how many; the exit code agrees with it.
            EXPECT_EQ(run.exit_code, failed == 0 ? 0 : 1) << run.out << run.err;
        }
        EXPECT_NE(run.out.find(fault.out_has), std::string::npos) << run.out;
        if (failed > 0) {
            EXPECT_NE(
                run.out.find("; " + std::to_string(failed) +
                             (failed == 1 ? " record not verified." : " records not verified.")),
                std::string::npos)
                << run.out;
        }
    }
}

// A noisy cable on which a DT1 of timbre A-12 arrives with two changes
// that cancel in its checksum and stores its data over timbre A-11,
// verified just before: the closing read-back finds it and writes it again.
TEST(MemloadProgram, ARecordOverwrittenAfterItsReadBackIsFoundAndWrittenAgain) {
    TempDir dir;
    // The soak's memory: every byte of the D-10's areas changed.
    synth::SynthMemory memory;
    for (const d10::Area& area : d10::d10_memory_areas)
        for (std::uint32_t a = area.start; a < area.end(); ++a)
            memory.write(a, static_cast<std::uint8_t>((memory.read(a) + 1 + a % 5) % 128));
    std::string error;
    ASSERT_TRUE(simstack::save_sim_state(dir.file("d10.state"), memory,
                                         ports::InterfaceState{false, true}, error))
        << error;
    const synth::SynthMemory factory;
    write_file(dir.file("factory.syx"), syx_of(factory));
    std::string noise;
    for (const char* key : {"loss", "change", "duplicate", "insert"})
        noise += std::string("to_synth_") + key + "=0.00125,from_synth_" + key + "=0.00125,";
    const ProgramRun run = memload(dir, {"factory.syx"}, {"MPU_SIM=" + noise + "noise_seed=4143"});
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    const d10::CheckedBank bank = checked(dir.file("factory.syx"));
    const int failed = check_verified_records_are_in_memory(bank, run, state_memory(dir));
    EXPECT_GT(failed, 0);
    EXPECT_NE(run.out.find("; " + std::to_string(failed) + " records not verified."),
              std::string::npos)
        << run.out;
}

// When the first record never verifies, nothing more is sent and the hint
// says what to check; the synthesizer's memory is as it was behind it.
TEST(MemloadProgram, AFirstRecordThatNeverVerifiesStopsTheRunWithTheHint) {
    const struct {
        const char* name;
        const char* settings;
        const char* hint;
    } cases[] = {
        {"silence", "answer_silent",
         "the synthesizer answers no data requests (nothing came back at all: is it at unit 17"},
        {"another unit", "unit_device_id=0x11", "the synthesizer answers no data requests"},
        {"another unit that sends active sensing", "unit_device_id=0x11,active_sensing=on",
         "the synthesizer answers no data requests (only its active sensing came back, so the "
         "cable from it works: is it at unit 17"},
        {"memory protect", "ignore_write_address=080000",
         "the first record never read back equal in 5 sends (is it at unit 17, connected both "
         "ways, with Memory Protect off and exclusive reception on, and in its play mode?)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("other.syx"), syx_of(other_image()));
        const ProgramRun run = memload(dir, {"other.syx"}, {std::string("MPU_SIM=") + c.settings});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find(c.hint), std::string::npos) << run.err;
        EXPECT_EQ(run.out.rfind("tone memory i01 \"", 0), 0u) << run.out;
        EXPECT_EQ(run.out.find("Wrote and verified"), std::string::npos) << run.out;
        // Nothing behind the first record was written.
        const synth::SynthMemory memory = state_memory(dir);
        const synth::SynthMemory factory;
        for (std::uint32_t at = d10::record_address(d10::TONE_MEMORY, 1);
             at < d10::SYSTEM_AREA.end(); ++at)
            if (memory.read(at) != factory.read(at)) {
                ADD_FAILURE() << "written at " << d10::seven_bit_text(at);
                break;
            }
    }
}

// Refused before anything is sent: the interface is never opened, so the
// simulator's note and its state file never appear.
TEST(MemloadProgram, ARefusedFileOrCommandLineLeavesTheInterfaceUntouched) {
    TempDir dir;
    const d10::Bytes patch(38, 0x20);
    std::string bad_checksum = text_of(d10::dt1(0x10, d10::PATCH_MEMORY.start, patch.data(), 38));
    bad_checksum[bad_checksum.size() - 2] ^= 0x01;
    write_file(dir.file("damaged.syx"), "\xF0\x7E\x7F\x09\x01\xF7" + bad_checksum);
    std::string d50 = text_of(d10::dt1(0x10, d10::PATCH_MEMORY.start, patch.data(), 38));
    d50[3] = 0x14;  // another Roland model
    write_file(dir.file("other-model.syx"), d50);
    write_file(dir.file("outside.syx"),
               text_of(d10::dt1(0x10, d10::linear_address(0x06, 0x00, 0x00), patch.data(), 38)));
    write_file(dir.file("empty.syx"), "\xF0\x7E\x7F\x09\x01\xF7");
    // An MT-32's bank writes the D-10's addresses (other records there); its
    // 23-byte system area tells it apart.
    const d10::Bytes mt32_system(23, 0x03);
    write_file(dir.file("mt32.syx"),
               text_of(d10::dt1(0x10, d10::TIMBRE_MEMORY.start, patch.data(), 8)) +
                   text_of(d10::dt1(0x10, d10::SYSTEM_AREA.start, mt32_system.data(), 23)));
    write_file(dir.file("patches.syx"),
               text_of(d10::dt1(0x10, d10::PATCH_MEMORY.start, patch.data(), 38)));
    const struct {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"damaged.syx"}, "memload: damaged.syx: byte 6: "},
        {{"other-model.syx"}, "no data of the synthesizer's memory"},
        {{"outside.syx"},
         "memload: outside.syx: byte 0: data for 06 00 00, outside the D-10/D-20's"},
        {{"empty.syx"}, "no data of the synthesizer's memory in the file; nothing written"},
        {{"mt32.syx"},
         "memload: mt32.syx: byte 18: the data is for the MT-32, not the D-10/D-20 (the system "
         "area is written in exactly the MT-32's 23 bytes); nothing written"},
        {{"missing.syx"}, "memload: missing.syx: "},
        {{"--only", "tones", "patches.syx"}, "nothing of the file in the selection \"tones\""},
        {{"--only", "drums", "patches.syx"}, "memload: --only: no area \"drums\""},
        {{"--only", "patches:A-91", "patches.syx"},
         "memload: --only: \"patches:A-91\" names no records of patch memory: its records are "
         "A-11 to B-88"},
        {{"--unit", "33", "patches.syx"}, "bad unit number \"33\": a unit is 17 to 32"},
        {{"--unit"}, "option \"--unit\" needs a value N"},
        {{"--fast", "patches.syx"}, "unknown option \"--fast\" (memload --help lists the options)"},
        {{}, "no file named"},
        {{"patches.syx", "two.syx"}, "more than one file named"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const ProgramRun run = memload(dir, c.args);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(INTERFACE_NOTE), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(std::ifstream(dir.file("d10.state")).good());
    }
}

// A dump whose DAT lost a byte holds a record only in part: memload would
// write it shifted, so the file is refused.
TEST(MemloadProgram, ADumpThatHoldsARecordOnlyInPartIsRefused) {
    TempDir dir;
    const synth::SynthMemory memory;
    std::vector<d10::Bytes> messages = d10::handshake_dump_messages(memory, 0x10);
    // The first DAT (the system area) one data byte short, its checksum right.
    ASSERT_GE(messages.size(), 3u);
    d10::Message dat;
    ASSERT_EQ(d10::parse_message(messages[1].data(), messages[1].size(), dat),
              d10::ParseError::none);
    ASSERT_EQ(dat.command, d10::DAT);
    dat.data.pop_back();
    messages[1] = d10::data_message(0x10, d10::DAT, dat.address, dat.data.data(), dat.data.size());
    d10::Bytes file;
    for (const d10::Bytes& message : messages)
        file.insert(file.end(), message.begin(), message.end());
    write_file(dir.file("SHORT.INT"), text_of(file));
    const ProgramRun run = memload(dir, {"SHORT.INT"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("memload: SHORT.INT: system area is only partly in the dump"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find(INTERFACE_NOTE), std::string::npos) << run.err;
}

TEST(MemloadProgram, DryRunListsTheRecordsAndSendsNothing) {
    TempDir dir;
    write_file(dir.file("other.syx"), syx_of(other_image()));
    const ProgramRun run =
        memload(dir, {"--dry-run", "--only=patches:A-11..A-12,system", "other.syx"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t end; (end = run.out.find('\n', start)) != std::string::npos;
             start = end + 1)
            out.push_back(run.out.substr(start, end - start));
        return out;
    }();
    ASSERT_EQ(lines.size(), 4u) << run.out;
    EXPECT_EQ(lines[0].rfind("patch memory A-11 \"", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("\"  07 00 00  38 bytes"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\"  07 00 26  38 bytes"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "system area  10 00 00  50 bytes");
    EXPECT_EQ(lines[3], "Would write 2 patches and the system area (126 bytes); nothing sent.");
    EXPECT_EQ(run.err.find(INTERFACE_NOTE), std::string::npos) << run.err;
    EXPECT_FALSE(std::ifstream(dir.file("d10.state")).good());
}

// A part of a file loaded is proven by memcomp of the same part, while the
// whole file differs; a selection wider than what was loaded differs too.
TEST(MemloadProgram, APartLoadedIsEqualForMemcompOfTheSamePart) {
    TempDir dir;
    write_file(dir.file("other.syx"), syx_of(other_image()));
    const std::string part = "patches:A-11..A-18,tones:i01-i03";
    ASSERT_EQ(memload(dir, {"--only", part, "other.syx"}).exit_code, 0);
    const auto memcomp = [&](const std::vector<std::string>& args) {
        return run_program(program_path("memcomp"), args, {"MPU_PORT=sim:" + dir.file("d10.state")},
                           "", dir.path());
    };
    const ProgramRun same = memcomp({"--only", part, "other.syx"});
    EXPECT_EQ(same.exit_code, 0) << same.out << same.err;
    // 8 patches of 38 bytes and 3 tones of 246 compared, no other area.
    EXPECT_NE(same.out.find("\nEqual: the synthesizer holds the file's 1042 bytes."),
              std::string::npos)
        << same.out;
    EXPECT_EQ(same.out.find("timbre memory"), std::string::npos) << same.out;
    const ProgramRun whole = memcomp({"other.syx"});
    EXPECT_EQ(whole.exit_code, 1);
    EXPECT_NE(whole.out.find("\nDifferent: "), std::string::npos) << whole.out;
    const ProgramRun wider = memcomp({"--only=patches:A-11..A-21", "other.syx"});
    EXPECT_EQ(wider.exit_code, 1);
    EXPECT_NE(wider.out.find("\nDifferent: 1 record (38 bytes) of the 342 bytes compared."),
              std::string::npos)
        << wider.out;
}

// Against the standalone simulator in real time, at MIDI speed, with its
// answers cut into several DT1s: on a terminal the progress line shows the
// record being written and the time left, and the memory d10sim saves holds
// every record reported verified.
TEST(MemloadAgainstD10sim, OnATerminalShowsItsProgressAndWritesWhatItVerified) {
    TempDir dir;
    write_file(dir.file("other.syx"), syx_of(other_image()));
    support::SimulatorProcess simulator(
        program_path("d10sim"),
        {"--state", dir.file("d10.state"), "--quiet", "--settings", "answer_part_bytes=20"},
        support::program_environment({}), dir.path());
    ASSERT_EQ(simulator.port().rfind("/dev/pts/", 0), 0u) << simulator.process().err();
    TerminalChild memload(program_path("memload"),
                          {"--only", "tones:i01-i03,patches:A-11..A-18,system", "other.syx"},
                          dir.path(), {"MPU_PORT=" + simulator.port()});
    // A part: what the file does not write is read three times, at MIDI
    // speed.
    EXPECT_EQ(memload.end(120), 0) << memload.screen();
    ASSERT_TRUE(simulator.finish());
    const std::string& screen = memload.screen();
    EXPECT_NE(screen.find("\rWriting record 1 of 12 (tone memory i01)\033[K"), std::string::npos)
        << screen;
    EXPECT_NE(screen.find(" (patch memory A-18), "), std::string::npos) << screen;
    EXPECT_NE(screen.find(" s left\033[K"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\r\033[KWrote and verified 8 patches, 3 tones and the system area in "),
              std::string::npos)
        << screen;

    std::string error;
    const auto only = d10::Selection::parse("tones:i01-i03,patches:A-11..A-18,system", error);
    const d10::CheckedBank bank = checked(dir.file("other.syx"));
    const synth::SynthMemory memory = state_memory(dir);
    for (const memload::Record& record : memload::plan_records(bank, &*only))
        for (const midi::Span& piece : record.pieces)
            for (std::uint32_t at = piece.start; at < piece.end(); ++at)
                ASSERT_EQ(memory.read(at), bank.bank.image.read(at)) << d10::seven_bit_text(at);
}

// A box on the cable rewrites the address of patch A-12's DT1, its checksum
// made right, so that nothing the synthesizer checks shows it: the data
// stores over A-11, which the synthesizer already held and which read back
// equal just before, or over A-21, which the file does not write. Both
// once ended "Wrote and verified 2 patches" with the synthesizer holding
// something else. The closing read-back finds the record and writes it
// again, or writes A-21 back as it was before the load.
TEST(MemloadThroughARelay, ADt1StoredAtARewrittenAddressIsFoundAndPutRight) {
    const d10::MemoryImage other = other_image();
    const std::uint32_t a11 = d10::record_address(d10::PATCH_MEMORY, 0);
    const std::uint32_t a12 = d10::record_address(d10::PATCH_MEMORY, 1);
    const std::uint32_t a21 = d10::record_address(d10::PATCH_MEMORY, 8);
    const struct {
        const char* name;
        std::uint32_t to;
        const char* out_has;
    } cases[] = {
        {"over a record verified before", a11, ""},
        {"outside the file", a21,
         "\": changed by the load though the file does not write it (a message damaged on the "
         "cable landed there); written back as it was\n"},
    };
    // At MIDI speed each run reads the whole memory three times: the two
    // run side by side.
    const auto run_case = [&](const auto& c) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("other.syx"), syx_of(other));
        // The synthesizer already holds the file's two patches.
        synth::SynthMemory memory;
        for (std::uint32_t at = a11; at < a12 + d10::PATCH_RECORD_BYTES; ++at)
            memory.write(at, other.read(at));
        std::string error;
        EXPECT_TRUE(simstack::save_sim_state(dir.file("d10.state"), memory,
                                             ports::InterfaceState{false, true}, error))
            << error;
        PtyRelay relay;
        relay.rewrite_dt1(a12, c.to);
        support::SimulatorProcess simulator(
            program_path("d10sim"),
            {"--state", dir.file("d10.state"), "--quiet", "--port", relay.synth_port()},
            support::program_environment({}), dir.path());
        const ProgramRun run =
            run_program(program_path("memload"), {"--only", "patches:A-11..A-12", "other.syx"},
                        {"MPU_PORT=" + relay.program_port()}, "", dir.path(), 120);
        EXPECT_TRUE(simulator.finish());
        EXPECT_TRUE(relay.rewritten());
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("Wrote and verified 2 patches in "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.out_has), std::string::npos) << run.out;
        const synth::SynthMemory after = state_memory(dir);
        const synth::SynthMemory factory;
        for (std::uint32_t at = a11; at < a12 + d10::PATCH_RECORD_BYTES - 1; ++at)
            EXPECT_EQ(after.read(at), other.read(at)) << d10::seven_bit_text(at);
        for (std::uint32_t at = a21; at < a21 + d10::PATCH_RECORD_BYTES; ++at)
            EXPECT_EQ(after.read(at), factory.read(at)) << d10::seven_bit_text(at);
    };
    std::thread beside([&] { run_case(cases[1]); });
    run_case(cases[0]);
    beside.join();
}

// MIDI thru on the interface sends each of the program's messages back
// beside the synthesizer's answers: its own DT1 is the same bytes as the
// answer a read-back waits for, so a load there proves nothing and must
// not say it verified anything.
TEST(MemloadThroughARelay, BehindMidiThruNothingIsCalledVerified) {
    TempDir dir;
    write_file(dir.file("other.syx"), syx_of(other_image()));
    PtyRelay relay;
    relay.echo_to_program();
    support::SimulatorProcess simulator(
        program_path("d10sim"),
        {"--state", dir.file("d10.state"), "--quiet", "--port", relay.synth_port()},
        support::program_environment({}), dir.path());
    const ProgramRun run =
        run_program(program_path("memload"), {"--only", "patches:A-11..A-12", "other.syx"},
                    {"MPU_PORT=" + relay.program_port()}, "", dir.path(), 120);
    EXPECT_TRUE(simulator.finish());
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_EQ(run.out.find("Wrote and verified"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("memload: its own data requests came back unchanged"), std::string::npos)
        << run.err;
}

// Ctrl-C in the middle of a load: one line of the program's own says that
// the synthesizer holds part of the file and how to finish (once only
// "interrupted").
TEST(MemloadAgainstD10sim, CtrlCInTheMiddleSaysWhatTheSynthesizerHoldsAndHowToFinish) {
    TempDir dir;
    write_file(dir.file("other.syx"), syx_of(other_image()));
    support::SimulatorProcess simulator(program_path("d10sim"),
                                        {"--state", dir.file("d10.state"), "--quiet"},
                                        support::program_environment({}), dir.path());
    ASSERT_EQ(simulator.port().rfind("/dev/pts/", 0), 0u) << simulator.process().err();
    TerminalChild memload(program_path("memload"), {"other.syx"}, dir.path(),
                          {"MPU_PORT=" + simulator.port()});
    ASSERT_TRUE(memload.read_until("Writing record 3 of ")) << memload.screen();
    memload.interrupt();
    EXPECT_EQ(memload.end(), 130) << memload.screen();
    EXPECT_NE(memload.screen().find("\r\033[Kmemload: interrupted: the synthesizer now holds part "
                                    "of other.syx; memload it again to finish, or memcomp it to "
                                    "see what differs\r\n"),
              std::string::npos)
        << memload.screen();
    EXPECT_TRUE(simulator.finish());
}

// The synthesizer goes away in the middle (a box on the cable passes nothing
// more, as a synthesizer switched off): once memload went on for about 97
// minutes, memread for minutes. Each program stops after three requests in
// a row without an answer, says so with what to check, and exits 1.
TEST(ReadBackThroughARelay, ASynthesizerThatStopsAnsweringEndsEachProgramSoon) {
    const struct {
        const char* program;
        std::vector<std::string> args;
        const char* out_has;
    } cases[] = {
        {"memload", {"other.syx"}, "\": no valid answer to its read-back in 3 sends\n"},
        {"memread", {"backup"}, "  no valid answer to the request for "},
        {"memcomp", {"other.syx"}, "  no valid answer to the request for "},
    };
    const auto run_case = [&](const auto& c) {
        SCOPED_TRACE(c.program);
        TempDir dir;
        write_file(dir.file("other.syx"), syx_of(other_image()));
        PtyRelay relay;
        // A few dozen messages pass: the first records, or requests.
        relay.stop_passing_at(40);
        support::SimulatorProcess simulator(program_path("d10sim"),
                                            {"--quiet", "--port", relay.synth_port()},
                                            support::program_environment({}), dir.path());
        const ProgramRun run = run_program(program_path(c.program), c.args,
                                           {"MPU_PORT=" + relay.program_port()}, "", dir.path());
        EXPECT_TRUE(simulator.finish());
        EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
        EXPECT_NE(run.out.find(c.out_has), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(std::string(c.program) +
                               ": the synthesizer stopped answering: no valid answer to 3 data "
                               "requests in a row (is the synthesizer at unit 17, connected both "
                               "ways, and in its play mode?)"),
                  std::string::npos)
            << run.err;
    };
    std::vector<std::thread> beside;
    for (std::size_t n = 1; n < std::size(cases); ++n) beside.emplace_back(run_case, cases[n]);
    run_case(cases[0]);
    for (std::thread& thread : beside) thread.join();
}

// Against the independent simulated synthesizer of tests/peer, written
// apart from synth/ and d10/: answers cut into DT1s of 50 bytes and coming
// up to 40 ms late. A whole dump goes in, and the peer's own check of the
// dump file against its memory finds every byte.
TEST(MemloadAgainstThePeer, AWholeDumpGoesIntoASynthesizerWrittenApart) {
    if (!bank_fixtures::have_python()) GTEST_SKIP() << "no " << bank_fixtures::PYTHON;
    TempDir dir;
    // The padding of the peer's cleared memory is 00, which memload leaves.
    d10::MemoryImage image = other_image();
    for (std::uint32_t tone = 0; tone < d10::TONE_MEMORY.record_count; ++tone)
        for (std::uint32_t i = d10::TONE_RECORD_BYTES; i < d10::TONE_STRIDE; ++i)
            image.write(d10::record_address(d10::TONE_MEMORY, tone) + i, 0);
    write_file(dir.file("OTHER.INT"), text_of(d10::handshake_dump(image, 0x10)));
    const std::string peer_script = D10_SOURCE_DIR "/tests/peer/d10peer.py";
    support::ChildProcess peer(bank_fixtures::PYTHON,
                               {peer_script, "--state", dir.file("peer.json"), "--init", "zero",
                                "--dt1-size", "50", "--reply-delay", "0-40", "--fast"},
                               support::program_environment({}), dir.path());
    const std::string port_line = peer.read_line(20);
    ASSERT_EQ(port_line.rfind("MPU_PORT=/dev/pts/", 0), 0u) << port_line << peer.err();

    const ProgramRun run =
        run_program(program_path("memload"), {"OTHER.INT"}, {port_line}, "", dir.path(), 240);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(run.out.rfind("Wrote and verified 128 timbres, 128 patches, 64 tones, 85 rhythm keys "
                            "and the system area in ",
                            0),
              0u)
        << run.out;
    peer.signal(SIGTERM);
    ASSERT_TRUE(peer.wait(20));
    const ProgramRun check = run_program(
        bank_fixtures::PYTHON,
        {peer_script, "check-int", dir.file("OTHER.INT"), "--state", dir.file("peer.json")}, {}, "",
        dir.path());
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("\nEXACT\n"), std::string::npos) << check.out;
}

}  // namespace
