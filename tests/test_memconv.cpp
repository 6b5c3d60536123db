// memconv as a user runs it: exact round trips between the forms, files
// that independent readers take as written, and every refusal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "bank_fixtures.h"
#include "d10/bank.h"
#include "d10/memory_map.h"
#include "d10/records.h"
#include "d10/set_file.h"
#include "d10/smf.h"
#include "d10/syx.h"

namespace {

using namespace bank_fixtures;

// The fixture is built anew for each test, so each starts with its own directory holding the
// backup alone. memconv refuses to write over an existing file without --force, so within one test
// each output needs a name of its own.
class Memconv : public testing::Test {
  protected:
    void SetUp() override { backup = make_backup(dir); }
    // Takes a full path in and a bare file name out, and returns the full path of the result, so
    // calls can be nested. The options come by value because the two paths are pushed behind them.
    // The exit code is checked with EXPECT: an ASSERT contains a plain return, which a function
    // with a result cannot hold.
    std::string convert(const std::string& in, const std::string& out,
                        std::vector<std::string> options = {}) {
        options.push_back(in);
        options.push_back(dir.file(out));
        const ProgramRun run = memconv(options);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return dir.file(out);
    }
    // A bank that does not load fails the test but still yields an empty Bank, so the caller's
    // later checks run on a valid object instead of on an empty optional.
    d10::Bank bank_of(const std::string& path) {
        std::string error;
        std::optional<d10::Bank> bank = d10::load_bank(path, error);
        EXPECT_TRUE(bank) << error;
        return bank ? *bank : d10::Bank();
    }
    TempDir dir;
    std::string backup;
};

TEST_F(Memconv, RoundTripsGiveTheSameBytes) {
    // The 90 messages expected of this .syx follow from packets of at most 256 bytes: 50 bytes of
    // system area make 1, 1024 of timbres 4, 4864 of patches 19, 16384 of tones 64 and 340 of
    // rhythm set-up 2. The later tests that expect 90 rest on the same sum.
    const std::string syx = convert(backup, "backup.syx");
    EXPECT_EQ(read_file(convert(syx, "again.INT")), read_file(backup));
    const std::string mid = convert(syx, "backup.mid");
    EXPECT_EQ(read_file(convert(mid, "again.syx")), read_file(syx));
    // A dump's DAT packets become DT1s of the same bodies: one for each.
    EXPECT_EQ(messages_of(read_file(syx)).size(), 90u);

    // The loop covers both kinds of set. The extension of the output picks its form, which is why
    // the name of the way back is made by a prefix: "back-demo.tmb" still ends in .tmb.
    for (const char* set : {"demo.tmb", "demo.ptc"}) {
        const std::string source = std::string(D10_SOURCE_DIR) + "/sets/" + set;
        const std::string set_syx = convert(source, std::string(set) + ".syx");
        const std::string back = convert(set_syx, std::string("back-") + set);
        // The records and tones come back; the name is not in a .syx.
        EXPECT_EQ(read_file(back).substr(d10::SET_NAME_BYTES),
                  read_file(source).substr(d10::SET_NAME_BYTES))
            << set;
    }
}

TEST_F(Memconv, ConvertingTheContainerKeepsEveryMessageByteForByte) {
    // One DT1 for each patch, as some librarians write them (most cross a
    // 256-address boundary), a D-50 message and a request among them.
    std::string error;
    const d10::Bank bank = *d10::load_bank(backup, error);
    std::vector<d10::Bytes> messages;
    for (std::uint32_t n = 0; n < 128; ++n) {
        // The record is gathered byte by byte from the linear image. Device 0x11 differs from the
        // 0x10 of the request added below, so a conversion that wrote one device into all messages
        // would change the bytes.
        d10::Bytes patch(d10::PATCH_RECORD_BYTES);
        for (std::uint32_t i = 0; i < patch.size(); ++i)
            patch[i] = bank.image.read(d10::record_address(d10::PATCH_MEMORY, n) + i);
        messages.push_back(
            d10::dt1(0x11, d10::record_address(d10::PATCH_MEMORY, n), patch.data(), patch.size()));
    }
    // The message stands after the fifth patch, so the order of kept messages is tested too. Its
    // checksum is valid for the address 00 00 00 and the one data byte 01: 128 - 1 = 127 = 7F.
    messages.insert(messages.begin() + 5,
                    d10::Bytes{0xF0, 0x41, 0x00, 0x14, 0x12, 0x00, 0x00, 0x00, 0x01, 0x7F, 0xF7});
    // A request names an address and a size but carries no data. With the D-50 message it makes
    // the 2 messages that the note on the way back counts.
    messages.push_back(d10::rq1(0x10, d10::PATCH_MEMORY.start, 38));
    const std::string original = text_of(d10::join_messages(messages));
    write_file(dir.file("patches.syx"), original);

    const std::string mid = convert(dir.file("patches.syx"), "patches.mid");
    // memconv is run directly here, not through convert(), because its error output is compared in
    // full below.
    const ProgramRun back = memconv({mid, dir.file("back.syx")});
    EXPECT_EQ(back.exit_code, 0) << back.err;
    EXPECT_EQ(read_file(dir.file("back.syx")), original);
    // What is kept is said once, not as "passed over".
    EXPECT_EQ(back.err, "memconv: " + mid + ": 2 messages without D-10 data kept as they are\n");
    EXPECT_EQ(read_file(convert(dir.file("patches.syx"), "same.syx")), original);

    // Messages built anew (an option changes them) are cut on 256-address
    // boundaries: the 18 patches that cross one go as two messages.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--only", "patches"}, {"--unit", "17"}}) {
        // The option's name goes into the file name, so the second pass does not meet the file of
        // the first.
        const std::string cut =
            convert(dir.file("patches.syx"), "cut" + options[0] + ".syx", options);
        const std::vector<d10::Bytes> cut_messages = messages_of(read_file(cut));
        // Patch n starts at offset 38n of an area that itself starts on a boundary. Patch 6 covers
        // offsets 228 to 265 and so is cut into 28 and 10 bytes. The area's 4864 bytes have 18
        // inner boundaries, each inside a different patch, which gives 128 + 18 = 146. That leaves
        // no place for the D-50 message and the request, which go along only when messages are
        // kept as they are.
        EXPECT_EQ(cut_messages.size(), 146u) << options[0];
        for (const d10::Bytes& bytes : cut_messages) {
            d10::Message message;
            // ASSERT, because the fields of the message mean something only once it has parsed.
            ASSERT_EQ(d10::parse_message(bytes.data(), bytes.size(), message),
                      d10::ParseError::none);
            // The address is linear, so its remainder by 256 is the distance from the last
            // boundary. The first part of patch 6 just fits: 228 + 28 = 256.
            EXPECT_LE(message.address % 256 + message.data.size(), 256u);
        }
    }
}

// A D-20's dump of all holds its rhythm patterns, rhythm track and
// sequencer header after the D-10's areas: .INT -> .syx -> .INT gives the
// same file, once cut to a D-10's with a note that a dump holds none. The
// dump is written by an independent script, as a D-20 sends it.
TEST_F(Memconv, AD20DumpComesBackWholeThroughASyx) {
    if (!have_python()) GTEST_SKIP() << "no " << PYTHON;
    // lin() packs three 7-bit address bytes into a linear address and a3() unpacks them. The
    // checksum brings the sum of the body to a multiple of 128, and its outer remainder turns 128
    // into 0, since a data byte must stay below 128. Each data byte is 7 times its address modulo
    // 100: it fits 7 bits, and a packet put 256 addresses off shows, as 256 * 7 % 100 is 92 and
    // not 0.
    const char* const script = R"(
import sys
def lin(h, m, l): return h << 14 | m << 7 | l
runs = [(lin(0x10,0,0), 50), (lin(5,0,0), 1024), (lin(7,0,0), 4864), (lin(8,0,0), 16384 + 340),
        (lin(0x0A,0,0), 16384), (lin(0x0B,0,0), 2432), (lin(0x0C,0,0), 502)]
def a3(x): return [x >> 14 & 0x7F, x >> 7 & 0x7F, x & 0x7F]
def msg(cmd, body):
    return bytes([0xF0, 0x41, 0x10, 0x16, cmd] + body + [(128 - sum(body) % 128) % 128, 0xF7])
total = sum(n for _, n in runs)
out = msg(0x40, a3(runs[0][0]) + a3(total))
for start, n in runs:
    for off in range(0, n, 256):
        out += msg(0x42, a3(start + off) + [(start + off + i) * 7 % 100 for i in range(min(256, n - off))])
out += bytes([0xF0, 0x41, 0x10, 0x16, 0x45, 0xF7])
open(sys.argv[1], 'wb').write(out)
)";
    const std::string d20 = dir.file("D20.INT");
    // With -c, Python sees the first argument after the script as sys.argv[1], here the path of
    // the dump to write.
    ASSERT_EQ(run_program(PYTHON, {"-c", script, d20}, {}, "").exit_code, 0);
    const ProgramRun to_syx = memconv({d20, dir.file("d20.syx")});
    ASSERT_EQ(to_syx.exit_code, 0) << to_syx.err;
    const ProgramRun back = memconv({dir.file("d20.syx"), dir.file("D20B.INT")});
    ASSERT_EQ(back.exit_code, 0) << back.err;
    // The areas past the D-10's must come back without a note that they were dropped.
    EXPECT_EQ(back.err.find("left out"), std::string::npos) << back.err;
    // Comparing whole files checks the order of the packets as well as their data: the system area
    // leads the dump although its address, 10 00 00, is above all the others.
    EXPECT_EQ(read_file(dir.file("D20B.INT")), read_file(d20));
}

TEST_F(Memconv, RolandsFactoryFileBecomesTheDumpAndTheD5sBlocksOneNote) {
    std::string error;
    const d10::Bank bank = *d10::load_bank(backup, error);
    // The MIDI file is built from the backup's own image, so once the additional blocks are
    // dropped the dump must equal the backup byte for byte.
    write_file(dir.file("factory.mid"), roland_factory_mid(bank.image));
    const ProgramRun run = memconv({dir.file("factory.mid"), dir.file("FACTORY.INT")});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(read_file(dir.file("FACTORY.INT")), read_file(backup));
    // The whole error output is compared, so a second note, such as one for each block, would fail
    // here.
    EXPECT_EQ(run.err, "memconv: " + dir.file("factory.mid") +
                           ": 768 bytes of undocumented area of the D-5's factory file left out: a "
                           "handshake dump of all holds none\n");
}

TEST_F(Memconv, SyxMessagesCarryAtMost256BytesAndNeverCrossA256AddressBoundary) {
    // From a set file, whose records lie back to back: 16 patches of 38
    // bytes (608) make three packets.
    const std::string syx = convert(std::string(D10_SOURCE_DIR) + "/sets/demo.ptc", "demo.syx");
    // The sizes are collected in file order, so the final comparison checks the sequence of
    // packets and not just their sum.
    std::vector<std::uint32_t> patch_packets;
    for (const d10::Bytes& bytes : messages_of(read_file(syx))) {
        d10::Message message;
        ASSERT_EQ(d10::parse_message(bytes.data(), bytes.size(), message), d10::ParseError::none);
        EXPECT_TRUE(message.checksum_ok);
        EXPECT_EQ(message.command, d10::DT1);
        // The limit on address and size together already implies this one. Checked apart, they
        // tell a packet that is too long from one that starts at the wrong place.
        EXPECT_LE(message.data.size(), 256u);
        EXPECT_LE(message.address % 256 + message.data.size(), 256u);
        // Messages for the set's timbres and tones are left out of the count: only those whose
        // address lies in the same area as the start of patch memory add a size.
        if (d10::find_area(message.address) == d10::find_area(d10::PATCH_MEMORY.start))
            patch_packets.push_back(static_cast<std::uint32_t>(message.data.size()));
    }
    // 608 = 256 + 256 + 96: the packets run across the ends of records, since only the 256-address
    // boundaries cut them.
    EXPECT_EQ(patch_packets, (std::vector<std::uint32_t>{256, 256, 96}));
}

TEST_F(Memconv, MidoReadsTheMidiFileAsWritten) {
    if (!have_mido()) GTEST_SKIP() << "python3-mido is not installed";
    const std::string syx = convert(backup, "backup.syx");
    // The gap is passed explicitly because the script below checks against the same 20 ms.
    const std::string mid = convert(syx, "backup.mid", {"--gap", "20"});
    const std::string script =
        "import mido, sys\n"
        "f = mido.MidiFile(sys.argv[1])\n"
        "assert f.type == 0 and len(f.tracks) == 1, (f.type, len(f.tracks))\n"
        "sysex = [m for m in f.tracks[0] if m.type == 'sysex']\n"
        "open(sys.argv[2], 'wb').write(b''.join(bytes(m.bytes()) for m in sysex))\n"
        "# each message's delta: its predecessor's cable time + 20 ms, in ms ticks\n"
        "prev = None\n"
        "for m in f.tracks[0]:\n"
        "    if m.type == 'sysex':\n"
        "        if prev is not None:\n"
        "            assert m.time >= 20 + len(prev.bytes()) * 0.32, (m.time, len(prev.bytes()))\n"
        "        prev = m\n"
        "print(f.ticks_per_beat, len(sysex))\n";
    // At 500 ticks to the beat and the MIDI default of half a second for a beat, one tick is one
    // millisecond. The cable carries 31250 bits a second at ten bits a byte, hence 0.32 ms for
    // each byte. A message with 256 data bytes is 266 bytes long and takes 85.12 ms, so the next
    // one must come at least 105.12 ms after it starts.
    const ProgramRun run = run_program(PYTHON, {"-c", script, mid, dir.file("mido.syx")}, {}, "");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "500 90\n");
    // mido decodes the messages and the script writes them out again, so equality shows that their
    // lengths and end bytes in the track are right, not only their data.
    EXPECT_EQ(read_file(dir.file("mido.syx")), read_file(syx));
}

TEST_F(Memconv, MidicsvReadsTheMidiFileAsWritten) {
    if (!have_midicsv()) GTEST_SKIP() << "midicsv is not installed";
    const std::string syx = convert(backup, "backup.syx");
    const std::string mid = convert(syx, "backup.mid");
    const ProgramRun run = run_program("/usr/bin/midicsv", {mid}, {}, "");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // "1, TIME, System_exclusive, LENGTH, BYTES..." holds the bytes after F0.
    std::string joined;
    std::istringstream lines(run.out);
    std::string line;
    int events = 0;
    while (std::getline(lines, line)) {
        // The comma belongs to the search: it passes over System_exclusive_packet records, so a
        // message that was split in the file would be missing from the joined bytes.
        if (line.find("System_exclusive,") == std::string::npos) continue;
        ++events;
        std::istringstream fields(line);
        std::string field;
        // Drops the track, the time, the type and the length, so that only byte values are left on
        // the line.
        for (int i = 0; i < 4; ++i) std::getline(fields, field, ',');
        // In a MIDI file the event's status byte stands for F0, so midicsv does not list it among
        // the bytes. The closing F7 is listed and needs no such care.
        joined += '\xF0';
        while (std::getline(fields, field, ',')) joined += static_cast<char>(std::stoi(field));
    }
    // The count is checked apart from the bytes because the joined string would look the same if
    // two messages were run together in one event.
    EXPECT_EQ(events, 90);
    EXPECT_EQ(joined, read_file(syx));
    // The fields after Header are format 0, one track and 500 ticks to the beat.
    EXPECT_NE(run.out.find("0, 0, Header, 0, 1, 500"), std::string::npos);
}

TEST_F(Memconv, MidiFilesOfOtherWritersConvertToTheSameMessages) {
    const std::string syx = convert(backup, "backup.syx");
    const std::vector<d10::Bytes> messages = messages_of(read_file(syx));
    // Each half needs just one of the two programs, so a machine with either still tests
    // something. The script can split the .syx at F7 because that byte occurs only as the end of a
    // message; [:-1] drops the empty piece after the last one. mido adds F0 and F7 itself, so the
    // data goes in without them.
    if (have_mido()) {
        // Format 1: a tempo track with notes, the messages in a second track
        // between notes (mido writes running status).
        const std::string script =
            "import mido, sys\n"
            "data = open(sys.argv[1], 'rb').read().split(b'\\xf7')[:-1]\n"
            "f = mido.MidiFile(type=1)\n"
            "t0 = mido.MidiTrack([mido.MetaMessage('set_tempo', tempo=500000)])\n"
            "t1 = mido.MidiTrack()\n"
            "for i, d in enumerate(data):\n"
            "    t1.append(mido.Message('note_on', note=60, velocity=64, time=5))\n"
            "    t1.append(mido.Message('note_on', note=60, velocity=0, time=5))\n"
            "    t1.append(mido.Message('sysex', data=d[1:], time=60))\n"
            "f.tracks += [t0, t1]\n"
            "f.save(sys.argv[2])\n";
        const ProgramRun run =
            run_program(PYTHON, {"-c", script, syx, dir.file("mido.mid")}, {}, "");
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const ProgramRun list = memlist({dir.file("mido.mid")});
        EXPECT_EQ(list.exit_code, 0) << list.out;
        EXPECT_NE(list.out.find("Standard MIDI File (.mid), D-10/D-20, 90 messages"),
                  std::string::npos)
            << list.out;
        EXPECT_EQ(read_file(convert(dir.file("mido.mid"), "mido.syx")), read_file(syx));
    }
    if (have_midicsv()) {
        // The first message split into an F0 packet and an F7 continuation
        // (System_exclusive_packet), the rest whole; then bytes after the
        // track, as in Roland's own factory file.
        std::string csv = "0, 0, Header, 0, 1, 96\n1, 0, Start_track\n";
        for (std::size_t m = 0; m < messages.size(); ++m) {
            const d10::Bytes& message = messages[m];
            // Writes bytes from up to, but not including, to as one CSV record, with their count
            // in front. Times in the CSV are absolute, 20 ticks from one message to the next.
            auto record = [&](const char* type, std::size_t from, std::size_t to) {
                csv +=
                    "1, " + std::to_string(m * 20) + ", " + type + ", " + std::to_string(to - from);
                for (std::size_t i = from; i < to; ++i) csv += ", " + std::to_string(message[i]);
                csv += "\n";
            };
            if (m == 0) {
                // Byte 0 is the F0 that the record type already stands for, so the data starts at
                // 1. The first message is 60 bytes long: this record holds 29 of them and the
                // continuation the last 30, with the F7. Both have time 0, and the reader has to
                // join them.
                record("System_exclusive", 1, 30);
                record("System_exclusive_packet", 30, message.size());
            } else {
                record("System_exclusive", 1, message.size());
            }
        }
        csv += "1, " + std::to_string(messages.size() * 20) + ", End_track\n0, 0, End_of_file\n";
        write_file(dir.file("bank.csv"), csv);
        const ProgramRun run =
            run_program("/usr/bin/csvmidi", {dir.file("bank.csv"), dir.file("csv.mid")}, {}, "");
        ASSERT_EQ(run.exit_code, 0) << run.err;
        // The length is given because the text starts with a zero byte, which would otherwise end
        // it at once. "extra" is a literal of its own since its e is a hex digit and would be read
        // as part of \x16. Five bytes and five letters make the 10 that memlist reports.
        write_file(dir.file("csv.mid"),
                   read_file(dir.file("csv.mid")) + std::string("\x00\xF0\x41\x10\x16"
                                                                "extra",
                                                                10));
        const ProgramRun list = memlist({dir.file("csv.mid")});
        EXPECT_EQ(list.exit_code, 0) << list.out;
        EXPECT_NE(list.out.find("90 messages"), std::string::npos) << list.out;
        EXPECT_NE(list.out.find("10 bytes after the last track, passed over"), std::string::npos)
            << list.out;
        EXPECT_EQ(read_file(convert(dir.file("csv.mid"), "csv.syx")), read_file(syx));
    }
    // The skip stands last so that it applies only when neither half has run.
    if (!have_mido() && !have_midicsv()) GTEST_SKIP() << "neither python3-mido nor midicsv";
}

TEST_F(Memconv, OnlyTakesTheSelectedRecords) {
    // A selection with the one range of memory it must give: both where the range starts and how
    // much the file holds in all.
    struct Case {
        const char* selection;
        std::uint32_t start;  // linear
        std::uint32_t bytes;  // held in the output
    };
    // Records count from 0 in the image, so i03 lies 2 * 256 bytes in. Patch names count in
    // eights, with 64 to a letter: B-11 is record 64. Rhythm records start at key 24, so key 36 is
    // record 12. A range may be written with ".." or with "-", even where the names themselves
    // contain a dash.
    const Case cases[] = {
        {"tones:i01-i08", d10::TONE_MEMORY.start, 8 * 256},
        {"tones:i03", d10::TONE_MEMORY.start + 2 * 256, 256},
        {"patches:A-11..A-18", d10::PATCH_MEMORY.start, 8 * 38},
        {"patches:B-11-B-12", d10::PATCH_MEMORY.start + 64 * 38, 2 * 38},
        {"system", d10::SYSTEM_AREA.start, 50},
        {"rhythm:36-39", d10::RHYTHM_SETUP.start + 12 * 4, 4 * 4},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string out = "only" + std::to_string(n++) + ".syx";
        const ProgramRun run = memconv({"--only", c.selection, backup, dir.file(out)});
        ASSERT_EQ(run.exit_code, 0) << c.selection << run.err;
        const d10::Bank bank = bank_of(dir.file(out));
        EXPECT_TRUE(bank.holds(c.start, c.bytes)) << c.selection;
        // holds() shows that the selected bytes are there; the sum over all writes shows that
        // nothing else came along.
        std::size_t held = 0;
        for (const d10::DataWrite& write : bank.writes) held += write.data.size();
        EXPECT_EQ(held, c.bytes) << c.selection;
    }
    // These are an unknown kind, a tone past the 64th, a patch whose last digit is above 8, and a
    // range that runs backwards.
    for (const char* bad : {"voices", "tones:i65", "patches:A-19", "tones:i08-i01"}) {
        const ProgramRun run = memconv({"--only", bad, backup, dir.file("bad.syx")});
        EXPECT_EQ(run.exit_code, 1) << bad;
        EXPECT_NE(run.err.find("--only"), std::string::npos) << run.err;
    }
}

TEST_F(Memconv, ASetFileTakesTheRecordsWithTheTonesTheyUse) {
    // memprep writes a set's tones to i01, i02, ...: each record points at
    // the set's copy of the tone it used in the backup.
    const d10::Bank source = bank_of(backup);
    const ProgramRun run =
        memconv({"--only", "timbres:A-11..A-28", "--name", "音色 Set", backup, dir.file("x.tmb")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    d10::SetFile set;
    // read_set_file gets the bytes without the file's name, so the kind that .tmb stands for is
    // filled in beforehand.
    set.kind = d10::SET_KIND_TIMBRE;
    std::string error;
    ASSERT_TRUE(d10::read_set_file(bytes_of(read_file(dir.file("x.tmb"))), set, error)) << error;
    ASSERT_EQ(set.records.size(), 16u);
    // Takes a tone's number from 0, as a timbre record stores it, and reads the name from the
    // first bytes of that tone's record in the backup.
    auto tone_name_in_backup = [&](int number) {
        d10::Bytes name(d10::TONE_NAME_LENGTH);
        for (std::uint32_t i = 0; i < name.size(); ++i)
            name[i] = source.image.read(
                d10::record_address(d10::TONE_MEMORY, static_cast<std::uint32_t>(number)) + i);
        return d10::tone_name(name.data());
    };
    std::size_t internal = 0;
    for (std::uint32_t n = 0; n < 16; ++n) {
        const std::uint32_t at = d10::record_address(d10::TIMBRE_MEMORY, n);
        const d10::Bytes& record = set.records[n];
        EXPECT_EQ(record[0], source.image.read(at)) << n;
        // Byte 0 is the tone group and byte 1 the tone's number in it. The other six bytes must
        // not change, whatever tone the timbre uses.
        for (std::uint32_t i = 2; i < 8; ++i) EXPECT_EQ(record[i], source.image.read(at + i)) << n;
        // Group 2 is the internal tones, the only ones a set carries copies of. A timbre of
        // another group must keep its number as well.
        if (record[0] != 2) {
            EXPECT_EQ(record[1], source.image.read(at + 1)) << n;
            continue;
        }
        ++internal;
        // The number is used as an index into the set's tones on the next line, so one that is out
        // of range has to end the test here.
        ASSERT_LT(record[1], set.tones.size()) << n;
        // The number may differ from the backup's, so the two tones are matched by name.
        EXPECT_EQ(d10::tone_name(set.tones[record[1]].data()),
                  tone_name_in_backup(source.image.read(at + 1)))
            << n;
    }
    // Without a single internal tone the loop would have compared no names and still passed.
    EXPECT_GT(internal, 0u) << "the fixture's timbres use internal tones";
    // There are never more copies than timbres that use an internal tone; timbres that share a
    // tone can make it fewer.
    EXPECT_LE(set.tones.size(), internal);
    // The name in Shift-JIS.
    EXPECT_EQ(d10::set_name_text(set), "\x89\xB9\x90\x46 Set");
    // memlist turns the stored name back into UTF-8, so it must read as it was given to --name.
    const ProgramRun list = memlist({dir.file("x.tmb")});
    EXPECT_NE(list.out.find("set name: 音色 Set"), std::string::npos) << list.out;
}

TEST_F(Memconv, ASetOfTonesAloneRoundTripsAndARecordsNewPlaceIsSaid) {
    // A bank of one tone, as a librarian saves one: a patch set of no
    // patches and that tone, which comes back from its .syx as it went.
    const d10::Bank source = bank_of(backup);
    d10::Bytes tone(d10::TONE_RECORD_BYTES);
    for (std::uint32_t i = 0; i < tone.size(); ++i)
        tone[i] = source.image.read(d10::record_address(d10::TONE_MEMORY, 0) + i);
    write_file(dir.file("tone.syx"),
               text_of(d10::dt1(0x10, d10::TONE_MEMORY.start, tone.data(), tone.size())));
    const std::string set = convert(dir.file("tone.syx"), "tone.ptc");
    const d10::Bank bank = bank_of(set);
    // ASSERT, since the lines below look into the optional set.
    ASSERT_TRUE(bank.set);
    EXPECT_TRUE(bank.set->records.empty());
    ASSERT_EQ(bank.set->tones.size(), 1u);
    EXPECT_EQ(bank.set->tones[0], tone);
    // The set goes out to a .syx and back into a second set. The comparison starts behind the
    // name, which the .syx cannot carry.
    const std::string back = convert(convert(set, "tone-again.syx"), "tone-again.ptc");
    EXPECT_EQ(read_file(back).substr(d10::SET_NAME_BYTES),
              read_file(set).substr(d10::SET_NAME_BYTES));
    // A file of neither is refused with what it does hold.
    const std::string timbres = convert(backup, "timbres.syx", {"--only", "timbres"});
    // Timbres alone give a patch set nothing to hold, so the conversion is refused instead of
    // writing an empty set.
    const ProgramRun refused = memconv({timbres, dir.file("none.ptc")});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "memconv: " + timbres +
                               ": the data holds no patches and no tones for a .ptc set; it holds "
                               "timbre memory\n");

    // A record that lands elsewhere in the set is said, as a tone is.
    const ProgramRun moved =
        memconv({"--only", "patches:B-88", "--name", "Stage", backup, dir.file("b88.ptc")});
    EXPECT_EQ(moved.exit_code, 0) << moved.err;
    // B-88 is the last patch, record 64 + 7 * 8 + 7 = 127. As the only one selected it becomes
    // record 0 of the set, which is called A-11.
    EXPECT_NE(moved.err.find("memconv: " + backup + ": patch B-88 goes to A-11 in the set\n"),
              std::string::npos)
        << moved.err;
}

// A set of the whole memory renumbers dozens of tones: one line counts
// them with the first, and --verbose says each.
TEST_F(Memconv, TheTonesASetRenumbersAreCountedOrListed) {
    // The tones in use close up in their order. The first to move is i07, which goes to i06: i01
    // to i05 stay where they are, and no timbre uses i06.
    const ProgramRun counted = memconv({backup, dir.file("all.tmb")});
    EXPECT_EQ(counted.exit_code, 0) << counted.err;
    EXPECT_EQ(counted.err, "memconv: " + backup +
                               ": 26 tones take new numbers in the set, from i01 on in their "
                               "order (i07 -> i06, ...; --verbose lists them)\n");
    const ProgramRun listed = memconv({"--verbose", backup, dir.file("each.tmb")});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    std::vector<std::string> lines;
    // Splits the output at each newline and leaves the newline out, so that a line can be compared
    // as a whole.
    for (std::size_t at = 0, end; (end = listed.err.find('\n', at)) != std::string::npos;
         at = end + 1)
        lines.push_back(listed.err.substr(at, end - at));
    // ASSERT, because front() on an empty list is undefined.
    ASSERT_EQ(lines.size(), 26u) << listed.err;
    EXPECT_EQ(lines.front(), "memconv: " + backup + ": tone i07 goes to i06 in the set");
    for (const std::string& line : lines)
        EXPECT_NE(line.find(" goes to "), std::string::npos) << line;
    // --verbose changes what is said, not what is written.
    EXPECT_EQ(read_file(dir.file("each.tmb")), read_file(dir.file("all.tmb")));
    // Nothing but a set renumbers.
    EXPECT_EQ(memconv({"--verbose", backup, dir.file("all.syx")}).exit_code, 1);
}

TEST_F(Memconv, APartialBankBecomesADumpOnlyOverABase) {
    const std::string tones = dir.file("tones.syx");
    ASSERT_EQ(memconv({"--only", "tones:i01-i04", backup, tones}).exit_code, 0);
    // Four tones fill only part of a dump, so the refusal must name the option that supplies the
    // rest and an area that is lacking, and leave no file.
    const ProgramRun refused = memconv({tones, dir.file("TONES.INT")});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("--base"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("system area"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::ifstream(dir.file("TONES.INT")));

    // The demo timbre set over the backup, then the backup's first four
    // tones over that: the demo's timbres stay, its tones are replaced.
    const std::string demo =
        convert(std::string(D10_SOURCE_DIR) + "/sets/demo.tmb", "DEMO.INT", {"--base", backup});
    // The base here is the dump made one step before, so the result has three layers: the backup,
    // the demo set over it and the four tones on top.
    const std::string mixed = convert(tones, "NEW.INT", {"--base", demo});
    const d10::Bank result = bank_of(mixed);
    const d10::Bank demo_bank = bank_of(demo);
    const d10::Bank original = bank_of(backup);
    // If the demo set changed nothing, the loop below could not tell the two sources apart.
    EXPECT_FALSE(demo_bank.image.equal(original.image));
    for (std::uint32_t at = 0; at < d10::MEMORY_END; ++at) {
        // Addresses that a dump does not carry have no defined source, so they are not compared.
        if (!d10::in_handshake_dump(at)) continue;
        // The first four tones take 4 * 256 = 1024 addresses; everything else must come from the
        // demo's dump.
        const bool from_tones =
            at >= d10::TONE_MEMORY.start && at < d10::TONE_MEMORY.start + 4 * 256;
        // ASSERT stops at the first wrong address; otherwise one misplaced area would report
        // thousands.
        ASSERT_EQ(result.image.read(at), (from_tones ? original : demo_bank).image.read(at)) << at;
    }
}

TEST_F(Memconv, RefusalsLeaveNoFile) {
    // A bank for the MT-32: its whole 23-byte system area and its timbres.
    const d10::Bytes system(23, 0x10);
    const d10::Bytes timbres(1024, 0x00);
    std::vector<d10::Bytes> messages = {
        d10::dt1(0x10, d10::SYSTEM_AREA.start, system.data(), system.size())};
    d10::append_dt1_packets(messages, 0x10, d10::TIMBRE_MEMORY.start, timbres.data(),
                            timbres.size());
    const d10::Bytes mt32 = d10::join_messages(messages);
    write_file(dir.file("mt32.syx"), text_of(mt32));
    d10::Bytes damaged = bytes_of(read_file(convert(backup, "backup.syx")));
    // The first message is 50 data bytes and 10 others, so the second starts at offset 60 and its
    // data at 68: offset 200 is its data byte 132. Flipping the lowest bit keeps the byte within 7
    // bits and moves the sum by one, so only the checksum is wrong.
    damaged[200] ^= 0x01;  // a data byte of the second message
    write_file(dir.file("damaged.syx"), text_of(damaged));

    // A D-50 bank (model 14H, whose messages have the DT1 form) and a MIDI
    // file of notes alone: neither holds D-10 data.
    std::string d50;
    for (int n = 0; n < 3; ++n) {
        d10::Bytes message = d10::dt1(0x00, static_cast<std::uint32_t>(n) * 256,
                                      std::vector<std::uint8_t>(256, 0x20).data(), 256);
        // Byte 3 is the model. The checksum covers just the address and the data, so it stays
        // valid and the model is all that sets these messages apart from the D-10's.
        message[3] = 0x14;
        d50 += text_of(message);
    }
    write_file(dir.file("d50.syx"), d50);
    // The length is needed because the bytes contain zeros: 14 of header, 8 in front of the
    // track's data and 12 of data make 34.
    write_file(dir.file("notes.mid"),
               std::string("MThd\0\0\0\x06\0\0\0\x01\x01\xE0MTrk\0\0\0\x0C"
                           "\x00\x90\x3C\x40\x60\x80\x3C\x00\x00\xFF\x2F\x00",
                           34));
    const std::string tones = convert(backup, "tones.syx", {"--only", "tones"});
    // A DT1 of 300 bytes at 7F 7F 7F, behind a tone: its data would wrap
    // to 00 00 00.
    const d10::Bytes tone(246, 0x20), past(300, 0x01);
    // The tone's message is 246 + 10 = 256 bytes long, so the second one starts at offset 256. Its
    // address is the last one there is: one of the 300 bytes fits and 299 run past, as the
    // expected errors say.
    write_file(
        dir.file("past.syx"),
        text_of(d10::join_messages(
            {d10::dt1(0x10, d10::TONE_MEMORY.start, tone.data(), tone.size()),
             d10::dt1(0x10, d10::linear_address(0x7F, 0x7F, 0x7F), past.data(), past.size())})));

    // The error is a part of the expected text, not all of it. The output path comes last in args,
    // and the loop relies on that to check that no file was made.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exit_code;
        const char* error;
    };
    const Case cases[] = {
        // Without data nothing converts, whatever the base holds; the
        // refusal says what the file holds, in one line.
        {"another model's bank, with a base",
         {"--base", backup, dir.file("d50.syx"), dir.file("D50.INT")},
         1,
         "d50.syx: no data to convert: no D-10 data: 3 messages for model 14H\n"},
        {"a MIDI file without exclusive messages, with a base",
         {"--base", backup, dir.file("notes.mid"), dir.file("NOTES.INT")},
         1,
         "notes.mid: no data to convert: no D-10 data\n"},
        // A base that is no whole D-10 dump is named as the file at fault.
        {"a base of another model",
         {"--base", dir.file("d50.syx"), tones, dir.file("NEW.INT")},
         1,
         "d50.syx: a base is a whole dump of a D-10/D-20, and this holds no D-10 data: 3 "
         "messages for model 14H\n"},
        {"a base that is no whole dump",
         {"--base", tones, tones, dir.file("NEW2.INT")},
         1,
         "tones.syx: a base is a whole dump of a D-10/D-20, and this does not hold all of "
         "timbre memory, patch memory, rhythm set-up, system area\n"},
        {"another model",
         {dir.file("mt32.syx"), dir.file("mt32.tmb")},
         1,
         "the data is for the MT-32, whose memory map is not the D-10/D-20's: a .tmb holds"},
        // Not even with --force: another model's data never moves into the D-10's map.
        {"another model, forced",
         {"--force", dir.file("mt32.syx"), dir.file("mt32.tmb")},
         1,
         "a .tmb holds the D-10/D-20's data; it converts to .syx or .mid as it is"},
        {"a damaged message",
         {dir.file("damaged.syx"), dir.file("x.syx")},
         1,
         "offset 60: wrong checksum"},
        {"data past 7F 7F 7F",
         {dir.file("past.syx"), dir.file("past.d10")},
         1,
         "offset 256: damaged message: DT1 to 7F 7F 7F runs 299 bytes past 7F 7F 7F;"},
        {"a missing input", {dir.file("none.syx"), dir.file("x.syx")}, 1, "none.syx: "},
        {"no input kind", {D10_SOURCE_DIR "/README.md", dir.file("x.syx")}, 1, "README.md: "},
        {"an unknown output kind", {backup, dir.file("x.wav")}, 1, "x.wav: the extension"},
        {"a unit out of range", {"--unit", "33", backup, dir.file("x.syx")}, 1, "17 to 32"},
        {"--name for a .syx", {"--name", "x", backup, dir.file("x.syx")}, 1, "--name"},
        {"a name too long", {"--name", std::string(28, 'x'), backup, dir.file("x.tmb")}, 1, "27"},
        {"no output", {backup}, 1, "IN and OUT"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = memconv(c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << c.what << ": " << run.err;
        EXPECT_EQ(run.err.find("memconv: "), 0u) << c.what;
        // The refusal is one line; advice about --base only where none was given.
        if (c.args[0] == "--base") {
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << run.err;
            EXPECT_EQ(run.err.find("--base FILE"), std::string::npos) << c.what;
        }
        // The case without an output ends in the backup itself, which does exist; the second
        // condition exempts it.
        EXPECT_FALSE(std::ifstream(c.args.back()) && c.args.back() != backup) << c.what;
    }
    // What --force allows instead.
    const ProgramRun forced = memconv({"--force", dir.file("damaged.syx"), dir.file("rest.syx")});
    EXPECT_EQ(forced.exit_code, 0);
    EXPECT_NE(forced.err.find("offset 60: wrong checksum in DT1 to 05 00 00: left out"),
              std::string::npos)
        << forced.err;
    // Only the damaged message is lost: 90 - 1 = 89.
    EXPECT_EQ(messages_of(read_file(dir.file("rest.syx"))).size(), 89u);
    const ProgramRun past_forced = memconv({"--force", dir.file("past.syx"), dir.file("past.d10")});
    EXPECT_EQ(past_forced.exit_code, 0) << past_forced.err;
    EXPECT_NE(past_forced.err.find("offset 256: damaged message: DT1 to 7F 7F 7F runs 299 bytes "
                                   "past 7F 7F 7F"),
              std::string::npos)
        << past_forced.err;
    EXPECT_EQ(read_file(dir.file("past.d10")).find("[bytes"), std::string::npos);
}

TEST_F(Memconv, AnExistingFileIsReplacedOnlyWithForceAndThenWhole) {
    const std::string out = dir.file("out.syx");
    write_file(out, "precious");
    const ProgramRun refused = memconv({backup, out});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "memconv: " + out + ": exists (--force writes over it)\n");
    EXPECT_EQ(read_file(out), "precious");

    // The word struct is required, since the function stat() hides the type of the same name.
    struct stat before;
    ASSERT_EQ(stat(out.c_str(), &before), 0);
    ASSERT_EQ(memconv({"--force", backup, out}).exit_code, 0);
    struct stat after;
    // The inode shows how the file was replaced. Writing into the old file would keep its number,
    // while a new file made beside it and moved over it has another.
    ASSERT_EQ(stat(out.c_str(), &after), 0);
    // A new file took the old one's place (another inode), written whole.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(messages_of(read_file(out)).size(), 90u);
    // Nothing is left behind in the directory.
    const ProgramRun ls = run_program("/bin/ls", {"-A", dir.path()}, {}, "");
    EXPECT_EQ(ls.out, "BACKUP.INT\nout.syx\n");
}

TEST_F(Memconv, UnitSetsTheDeviceOfEveryMessage) {
    const std::string syx = convert(backup, "unit.syx", {"--unit", "18"});
    // Byte 2 of a message is the device, one less than the unit on the panel: 18 - 1 = 17 = 0x11.
    // The range of 17 to 32 that --unit takes thus gives 0x10 to 0x1F.
    for (const d10::Bytes& message : messages_of(read_file(syx))) ASSERT_EQ(message[2], 0x11);
    // And back into a dump: the device the .syx holds.
    const std::string dump = convert(syx, "UNIT.INT");
    // No --unit is given on the way back, so the 0x11 in each message of the dump, those without
    // data included, can only come from the .syx.
    for (const d10::Bytes& message : messages_of(read_file(dump))) ASSERT_EQ(message[2], 0x11);
}

}  // namespace

namespace {

}  // namespace
