// The soak's checks: they must find every kind of wrong result a run that
// reports success could leave, and tell damage no program rule can see from
// the programs' own faults.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "soak/checks.h"
#include "support/run_program.h"
#include "synth/dump.h"

using namespace synth;
using namespace soak;

namespace {

// The dump of a fresh SynthMemory under default settings, one entry per message: WSD first, then
// the DATs, EOD last. The tests damage copies of it by index, so they lean on this order.
std::vector<Bytes> clean_messages() {
    std::vector<Bytes> messages;
    for (const DumpMessage& m : build_handshake_dump(SynthMemory(), SynthSettings{}))
        messages.push_back(m.bytes);
    return messages;
}

Bytes joined(const std::vector<Bytes>& messages) {
    Bytes all;
    for (const Bytes& m : messages) all.insert(all.end(), m.begin(), m.end());
    return all;
}

// The index of a DAT with a 00 among its data, and that byte's offset.
std::pair<std::size_t, std::size_t> dat_with_zero(const std::vector<Bytes>& messages) {
    // The first and last messages are left out, since WSD and EOD carry no memory data. Data
    // starts at offset 8, after five head bytes and three address bytes, and stops before the
    // checksum and F7. A 00 is wanted because losing or doubling it leaves the sum as it was.
    for (std::size_t m = 1; m + 1 < messages.size(); ++m)
        for (std::size_t i = 8; i + 2 < messages[m].size(); ++i)
            if (messages[m][i] == 0x00) return {m, i};
    // Message 0 is the WSD, so index 0 can stand for "no such byte".
    return {0, 0};
}

// The totals agree with the messages given, damaged or not, so a case built with them has to be
// caught by the file's content alone.
std::string totals_of(const std::vector<Bytes>& messages) {
    return "...screen..." + backup_totals(messages.size(), joined(messages).size());
}

// check_backup gives an empty text for an exact backup and some other text for a wrong one; the
// damaged cases do not depend on its wording.
TEST(SoakChecks, ABackupIsExactOnlyWhenEveryDumpedByteIsRightAndTheTotalsAreTheFiles) {
    const std::vector<Bytes> clean = clean_messages();
    EXPECT_EQ(check_backup(joined(clean), SynthMemory(), totals_of(clean)), "");

    // A DAT twice, after a lost acknowledge, writes the same bytes again.
    std::vector<Bytes> repeated = clean;
    repeated.insert(repeated.begin() + 5, clean[5]);
    EXPECT_EQ(check_backup(joined(repeated), SynthMemory(), totals_of(repeated)), "");

    const auto [zero_dat, zero_at] = dat_with_zero(clean);
    ASSERT_NE(zero_dat, 0u);
    std::vector<Bytes> lost_zero = clean;  // its checksum is still right
    // The data bytes behind the lost one move down an address, and the last address of this DAT
    // gets no byte.
    lost_zero[zero_dat].erase(lost_zero[zero_dat].begin() + static_cast<std::ptrdiff_t>(zero_at));
    std::vector<Bytes> missing = clean;
    missing.erase(missing.begin() + 3);
    std::vector<Bytes> bad_sum = clean;
    bad_sum[2][10] ^= 0x01;
    std::vector<Bytes> other_wsd = clean;
    // Byte 9 is the middle one of the three size bytes: 31 becomes 30, so the WSD announces 22534
    // bytes in place of 22662.
    other_wsd[0][9] ^= 0x01;
    std::vector<Bytes> no_eod = clean;
    no_eod.pop_back();
    Bytes sensing = joined(clean);
    // The offset passes the WSD and nine bytes of the first DAT, which are its head, its address
    // and one data byte, so the FE lands among the data.
    sensing.insert(sensing.begin() + static_cast<std::ptrdiff_t>(clean[0].size() + 9), 0xFE);
    std::vector<Bytes> elsewhere = clean;  // the same data one address on
    elsewhere[2][7] += 1;
    // Adding 127 modulo 128 takes one off the checksum and makes up for the address byte raised by
    // one: 5 becomes 4, and 0 becomes 127. The message stays well formed, and only its place is
    // wrong.
    elsewhere[2][elsewhere[2].size() - 2] = (elsewhere[2][elsewhere[2].size() - 2] + 127) % 128;
    Bytes cut = joined(clean);
    cut.pop_back();
    const struct {
        const char* what;
        Bytes file;
        std::string screen;
    } cases[] = {
        {"a DAT with a 00 lost", joined(lost_zero), totals_of(lost_zero)},
        {"a DAT missing", joined(missing), totals_of(missing)},
        {"a DAT with a wrong checksum", joined(bad_sum), totals_of(bad_sum)},
        {"a WSD other than the one sent", joined(other_wsd), totals_of(other_wsd)},
        {"no EOD", joined(no_eod), totals_of(no_eod)},
        {"a DAT at the wrong address", joined(elsewhere), totals_of(elsewhere)},
        {"a byte outside the messages",
         joined({clean[0], {0x00}, joined({clean.begin() + 1, clean.end()})}), totals_of(clean)},
        {"the file cut inside a message", cut, totals_of(clean)},
        {"an active sensing byte inside a DAT", sensing,
         "..." + backup_totals(clean.size(), sensing.size())},
        {"totals that are not the file's", joined(clean),
         backup_totals(clean.size() - 1, joined(clean).size())},
    };
    for (const auto& c : cases)
        EXPECT_NE(check_backup(c.file, SynthMemory(), c.screen), "") << c.what;
}

TEST(SoakChecks, ARestoreIsExactOnlyWhenTheSynthesizerHoldsTheFileAndNothingElseChanged) {
    SynthMemory before;
    for (std::uint32_t a = d10::TIMBRE_MEMORY.start; a < d10::TIMBRE_MEMORY.end(); ++a)
        before.write(a, 0x33);
    before.write(d10::TIMBRE_TEMPORARY.start, 0x44);
    const Bytes file = joined(clean_messages());
    const SynthMemory restored;  // the factory image the file was made of
    SynthMemory expected = restored;
    expected.write(d10::TIMBRE_TEMPORARY.start, 0x44);  // not in the dump: kept
    EXPECT_EQ(check_restore(expected, before, file), "");

    SynthMemory one_wrong = expected;
    // Modulo 128 keeps the new value a data byte that still differs from the old: 7F becomes 00.
    // The report has to name the place, not just say that something is wrong.
    one_wrong.write(d10::TIMBRE_MEMORY.start + 9,
                    (one_wrong.read(d10::TIMBRE_MEMORY.start + 9) + 1) % 128);
    EXPECT_NE(check_restore(one_wrong, before, file).find("at 05 00 09"), std::string::npos);
    SynthMemory outside = expected;
    outside.write(d10::TIMBRE_TEMPORARY.start, 0x45);
    EXPECT_NE(check_restore(outside, before, file), "");
}

TEST(SoakChecks, ASetUpIsExactOnlyWhenEveryRecordIsInPlaceAndNothingElseChanged) {
    const std::string sets = std::string(D10_SOURCE_DIR) + "/sets/";
    for (const bool patches : {false, true}) {
        SCOPED_TRACE(patches ? "patches" : "timbres");
        const std::string text = read_file(sets + (patches ? "demo.ptc" : "demo.tmb"));
        const Bytes set(text.begin(), text.end());
        SynthMemory before;
        // With 55 in all areas, a byte changed outside the set's records stands out against a
        // known background.
        for (const d10::Area& area : d10::memory_areas)
            for (std::uint32_t a = area.start; a < area.end(); ++a) before.write(a, 0x55);
        // The set written record by record, as memprep does.
        SynthMemory after = before;
        const std::uint32_t size = patches ? d10::PATCH_RECORD_BYTES : d10::TIMBRE_RECORD_BYTES;
        const std::uint32_t base = patches ? d10::PATCH_MEMORY.start : d10::TIMBRE_MEMORY.start;
        // Bytes 27 and 28 of the set hold its record count and its tone count. The records begin
        // after 29 bytes and two more per record: with 10 records, at 49. The offset then runs on
        // through the records into the tones.
        std::size_t offset = 29 + 2 * set[27];
        for (std::uint32_t n = 0; n < set[27]; ++n)
            for (std::uint32_t i = 0; i < size; ++i)
                after.write(base + n * size + i, set[offset++]);
        // Tones follow each other directly in the file but lie TONE_STRIDE apart in memory, so the
        // gap behind a tone keeps its 55.
        for (std::uint32_t n = 0; n < set[28]; ++n)
            for (std::uint32_t i = 0; i < d10::TONE_RECORD_BYTES; ++i)
                after.write(d10::TONE_MEMORY.start + n * d10::TONE_STRIDE + i, set[offset++]);
        EXPECT_EQ(check_setup(after, before, set, patches), "");

        SynthMemory last_byte_kept = after;  // a record's last byte never written
        last_byte_kept.write(base + size - 1, 0x55);
        SynthMemory padding = after;  // a write that ran past a tone
        padding.write(d10::TONE_MEMORY.start + d10::TONE_RECORD_BYTES, 0x01);
        SynthMemory tone_byte = after;
        tone_byte.write(d10::TONE_MEMORY.start + 100,
                        (after.read(d10::TONE_MEMORY.start + 100) + 1) % 128);
        EXPECT_NE(check_setup(last_byte_kept, before, set, patches), "");
        EXPECT_NE(check_setup(padding, before, set, patches), "");
        EXPECT_NE(check_setup(tone_byte, before, set, patches), "");
    }
}

// Two functions must agree on these cases: blind_damage compares with the bytes sent, while
// blind_damage_in_dump is given only the memory the dump was made from.
TEST(SoakChecks, BlindDamageIsAWellFormedMessageThatWasNotSent) {
    const std::vector<Bytes> clean = clean_messages();
    const Bytes sent = joined(clean);
    const auto [zero_dat, zero_at] = dat_with_zero(clean);
    std::vector<Bytes> lost_zero = clean;
    lost_zero[zero_dat].erase(lost_zero[zero_dat].begin() + static_cast<std::ptrdiff_t>(zero_at));
    std::vector<Bytes> doubled_zero = clean;
    // The second 00 adds nothing to the sum, so the checksum holds although the DAT is one byte
    // longer than the one sent.
    doubled_zero[zero_dat].insert(
        doubled_zero[zero_dat].begin() + static_cast<std::ptrdiff_t>(zero_at), 0x00);
    std::vector<Bytes> flipped = clean;
    flipped[zero_dat][zero_at] = 0x01;
    std::vector<Bytes> lost_f7 = clean;
    // Without its F7 the DAT runs into the F0 of the next message, so no complete message is left
    // there to be taken for a good one.
    lost_f7[zero_dat].pop_back();
    std::vector<Bytes> eod_with_byte = clean;
    eod_with_byte.back().insert(eod_with_byte.back().end() - 1, 0x45);

    const struct {
        const char* what;
        Bytes arrived;
        bool blind;
    } cases[] = {
        {"all as sent", sent, false},
        {"real-time bytes among them",
         joined({clean[0], {0xFE}, joined({clean.begin() + 1, clean.end()})}), false},
        {"a 00 lost", joined(lost_zero), true},
        {"a 00 doubled", joined(doubled_zero), true},
        {"a byte changed: the checksum shows it", joined(flipped), false},
        {"an F7 lost: no message", joined(lost_f7), false},
        {"an EOD with a byte: not well formed", joined(eod_with_byte), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(blind_damage(sent, c.arrived), c.blind) << c.what;
        // In a dump file a message that is not well formed is the
        // receiver's fault, whatever else the file holds.
        EXPECT_EQ(blind_damage_in_dump(c.arrived, SynthMemory()), c.blind) << c.what;
    }
}

// memcomp is held to the record bytes: a tone's padding it does not compare.
TEST(SoakChecks, RecordDamageIsAnyRecordByteWrongOrMissingButNotATonesPadding) {
    const std::vector<Bytes> clean = clean_messages();
    const SynthMemory factory;
    // The tone DAT that holds i01 and its padding at 08 00 76 .. 08 00 7F.
    std::size_t tone = 0;
    for (std::size_t m = 1; m + 1 < clean.size(); ++m)
        if (clean[m][5] == 0x08 && clean[m][6] == 0x00 && clean[m][7] == 0x00) tone = m;
    ASSERT_NE(tone, 0u);
    // The message's data byte for an address of the tone's block.
    const auto data_at = [](std::size_t offset) { return static_cast<std::ptrdiff_t>(8 + offset); };

    struct Case {
        const char* what;
        std::function<void(std::vector<Bytes>&)> damage;
        bool record_damage;
    };
    // Offset 250 lies in the padding, so a loss there shifts only padding bytes; a loss at offset
    // 20 shifts the tone bytes behind it. The patch DATs start at index 6, after the WSD, one
    // system DAT and four timbre DATs, so index 8 is the third of them.
    const Case cases[] = {
        {"none", [](std::vector<Bytes>&) {}, false},
        {"a padding byte lost",
         [&](std::vector<Bytes>& m) { m[tone].erase(m[tone].begin() + data_at(250)); }, false},
        {"a tone byte changed", [&](std::vector<Bytes>& m) { m[tone][data_at(20)] ^= 0x01; }, true},
        {"a tone byte lost, the rest shifted",
         [&](std::vector<Bytes>& m) { m[tone].erase(m[tone].begin() + data_at(20)); }, true},
        {"a patch DAT missing", [](std::vector<Bytes>& m) { m.erase(m.begin() + 8); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Bytes> messages = clean;
        c.damage(messages);
        EXPECT_EQ(record_damage_in_dump(joined(messages), factory), c.record_damage);

        // The same damage restored into a synthesizer that held other bytes.
        SynthMemory before = factory;
        // One more than the factory value, with 7F wrapping to 00, differs at each address, so a
        // byte the damaged dump fails to bring stays visible as an old one.
        for (std::uint32_t a = d10::TONE_MEMORY.start; a < d10::TONE_MEMORY.end(); ++a)
            before.write(a, (factory.read(a) + 1) & 0x7F);
        for (std::uint32_t a = d10::PATCH_MEMORY.start; a < d10::PATCH_MEMORY.end(); ++a)
            before.write(a, (factory.read(a) + 1) & 0x7F);
        SynthMemory after = before;
        for (const Bytes& m : messages) {
            // Only DATs write memory. The size is tested first so that reading the command and the
            // address stays inside the message.
            if (m.size() < 10 || m[4] != 0x42) continue;
            const std::uint32_t start = d10::linear_address(m[5], m[6], m[7]);
            for (std::size_t i = 8; i + 2 < m.size(); ++i)
                after.write(start + static_cast<std::uint32_t>(i - 8), m[i]);
        }
        // The result is judged against the undamaged file. In the case of the lost padding byte,
        // the last address of the block keeps its old value, and that must not count as record
        // damage.
        EXPECT_EQ(record_damage_in_restore(after, before, joined(clean)), c.record_damage);
    }
}

}  // namespace
