// The librarian's moves on a bank of our own making: whatever moves, every
// record plays the same tone bytes as before; a take brings the tones its
// records play into free slots and never overwrites a played one unasked;
// the refusals leave the bank as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d10/bank.h"
#include "d10/librarian.h"
#include "d10/memory_map.h"
#include "d10/record_view.h"
#include "d10/records.h"

namespace {

using d10::Bytes;

// The name is what tells tones 100 seeds apart from each other: the body repeats, since 700 is a
// multiple of 100, so seeds 100 and 200 differ only in "Tone 100" and "Tone 200". The spaces after
// the number keep name[i] inside the string even for a one-digit seed.
Bytes tone_bytes(int seed) {
    Bytes tone(d10::TONE_RECORD_BYTES);
    const std::string name = "Tone " + std::to_string(seed) + "         ";
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = i < d10::TONE_NAME_LENGTH ? static_cast<std::uint8_t>(name[i])
                                            : static_cast<std::uint8_t>((seed * 7 + i) % 100);
    return tone;
}

// Bytes 2 and 3 are the lower tone's group and number, 4 and 5 the upper's, the same bytes
// played() reads back. Group 2 is internal memory and numbers count from 0, so 2, 4 means i05. The
// name carries the seed, so two patches that play the same tones still differ as records.
Bytes patch_bytes(int seed, int lower_group, int lower, int upper_group, int upper) {
    Bytes patch(d10::PATCH_RECORD_BYTES, 0);
    patch[2] = static_cast<std::uint8_t>(lower_group);
    patch[3] = static_cast<std::uint8_t>(lower);
    patch[4] = static_cast<std::uint8_t>(upper_group);
    patch[5] = static_cast<std::uint8_t>(upper);
    patch[20] = static_cast<std::uint8_t>(seed % 100);
    const std::string name = "Patch " + std::to_string(seed) + "           ";
    for (std::size_t i = 0; i < d10::PATCH_NAME_LENGTH; ++i)
        patch[d10::PATCH_NAME_OFFSET + i] = static_cast<std::uint8_t>(name[i]);
    return patch;
}

// Records count from 0: record 0 of tone memory is i01, record 64 of patch memory is B-11.
void add(std::vector<d10::DataWrite>& writes, const d10::Area& area, int record, Bytes bytes) {
    writes.push_back({0, d10::record_address(area, static_cast<std::uint32_t>(record)), bytes});
}

// Tones i01-i64 of `seed`; patches playing i01-i08 and a preset; timbres
// i01-i04; rhythm keys i05-i06, a rhythm tone and OFF. i09 on is free.
d10::Bank make_bank(int seed, int tones = 64) {
    std::vector<d10::DataWrite> writes;
    // Seed 1 names its tones 100 to 163 and seed 2 names them 200 to 263, so no tone of one bank
    // equals a tone of the other. A smaller `tones` leaves the last slots without data: 62 leaves
    // out i63 and i64, which a refusal case needs.
    for (int t = 0; t < tones; ++t) add(writes, d10::TONE_MEMORY, t, tone_bytes(seed * 100 + t));
    for (int p = 0; p < 128; ++p)
        add(writes, d10::PATCH_MEMORY, p, patch_bytes(seed * 1000 + p, 2, p % 8, 0, p % 64));
    for (int t = 0; t < 128; ++t)
        add(writes, d10::TIMBRE_MEMORY, t,
            {2, static_cast<std::uint8_t>(t % 4), 24, 50, 2, 0, 0, 0});
    // The first byte alone chooses a key's tone: below 64 it is an internal tone, so 4 and 5 are
    // i05 and i06; from 64 a rhythm tone, so 70 is r07; 127 is OFF.
    for (int k = 0; k < static_cast<int>(d10::RHYTHM_KEYS); ++k)
        add(writes, d10::RHYTHM_SETUP, k,
            {static_cast<std::uint8_t>(k % 4 == 0   ? 4
                                       : k % 4 == 1 ? 5
                                       : k % 4 == 2 ? 70
                                                    : 127),
             100, 7, 1});
    return d10::bank_of_writes(d10::BankKind::syx, writes, 0x10, std::nullopt);
}

Bytes record(const d10::Bank& bank, const d10::Area& area, int number) {
    return d10::record_bytes(bank, area, number);
}

// What each patch, timbre and rhythm key plays: the bytes of its internal
// tones, a preset's or rhythm tone's number as it is.
std::vector<Bytes> played(const d10::Bank& bank) {
    // The order is fixed so that a test can pick a site by its index: patch p fills entries 2p
    // (lower) and 2p + 1 (upper), timbre t is at 256 + t, rhythm key k at 384 + k.
    std::vector<Bytes> out;
    // An internal tone is compared by its bytes, not its number: a reference rewritten from i01 to
    // i05 still compares equal if the tone moved along, and differs if only one of the two was
    // done.
    const auto tone = [&](int group, int number) {
        return group == 2
                   ? record(bank, d10::TONE_MEMORY, number)
                   : Bytes{static_cast<std::uint8_t>(group), static_cast<std::uint8_t>(number)};
    };
    for (int p = 0; p < 128; ++p) {
        const Bytes patch = record(bank, d10::PATCH_MEMORY, p);
        out.push_back(tone(patch[2], patch[3]));
        out.push_back(tone(patch[4], patch[5]));
    }
    for (int t = 0; t < 128; ++t) {
        const Bytes timbre = record(bank, d10::TIMBRE_MEMORY, t);
        out.push_back(tone(timbre[0], timbre[1]));
    }
    for (int k = 0; k < static_cast<int>(d10::RHYTHM_KEYS); ++k) {
        // A key has no group byte. Values from 64 stay raw under group 3, so 70 gives {3, 70}; the
        // entry is only compared with another made the same way.
        const int byte = record(bank, d10::RHYTHM_SETUP, k)[0];
        out.push_back(byte < 64 ? tone(2, byte) : tone(3, byte));
    }
    return out;
}

// For moves that must succeed; `bank` is changed in place. A failure of either step is reported
// with the library's own error text, and the caller then gets an empty outcome. A take needs
// `source`, which apply_move is told is named OTHER.syx, as the expected report lines show.
d10::MoveOutcome made(d10::Bank& bank, const std::string& text, const d10::Bank* source = nullptr) {
    std::string error;
    const std::optional<d10::Move> move = d10::parse_move(text, error);
    EXPECT_TRUE(move) << error;
    if (!move) return {};
    const std::optional<d10::MoveOutcome> outcome =
        d10::apply_move(bank, *move, source, "OTHER.syx", error);
    EXPECT_TRUE(outcome) << error;
    return outcome.value_or(d10::MoveOutcome{});
}

TEST(Librarian, TonesThatMoveOrSwapTakeEveryReferenceAlong) {
    struct Case {
        const char* move;
        int slot, was;  // one slot checked: it holds what `was` held
    };
    // Slots count from 0, and a move shifts the tones in between: i05 moved to i01 pushes i01 on
    // to i02, so slot 1 holds what slot 0 held. A swap names only the first slot of its second
    // block, so i01-i02 with i10 puts i01 into slot 9. The last case has its words in mixed case.
    const Case cases[] = {
        {"move tone:i01 to i05", 4, 0},       {"move tone:i05 to i01", 1, 0},
        {"move tones:i03..i04 to i01", 0, 2}, {"swap tone:i01 with i08", 7, 0},
        {"swap tones:i01-i02 i10", 9, 0},     {"MOVE Tones:i02..i03 To i07", 6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.move);
        d10::Bank bank = make_bank(1);
        const d10::Bank before = bank;
        const d10::MoveOutcome outcome = made(bank, c.move);
        EXPECT_EQ(record(bank, d10::TONE_MEMORY, c.slot), record(before, d10::TONE_MEMORY, c.was));
        // The tone numbers inside the records have changed by now, so comparing the raw patches
        // would fail; what they play must not differ.
        EXPECT_EQ(played(bank), played(before));
        EXPECT_TRUE(outcome.notes.empty());
        // A reference line for each rewritten site: patches play i01-i08.
        EXPECT_NE(outcome.lines.back().find(" tone: i"), std::string::npos);
    }
}

TEST(Librarian, PatchesMoveLikeAListAndCopyLikeMemmove) {
    struct Case {
        const char* move;
        std::vector<int> order;  // what A-11 ... A-16 hold after, by old number
    };
    // Worked from the first case: A-11 is lifted out, the three patches after it close up, and it
    // lands on A-14, giving 1, 2, 3, 0. The copy of A-11..A-13 to A-12 overlaps itself: copying
    // record by record from the front would spread patch 0 and give 0, 0, 0, 0 instead of 0, 0, 1,
    // 2.
    const Case cases[] = {
        {"move patch:A-11 to A-14", {1, 2, 3, 0, 4, 5}},
        {"move patches:A-14..A-15 to A-11", {3, 4, 0, 1, 2, 5}},
        {"swap patches:A-11..A-12 with A-15", {4, 5, 2, 3, 0, 1}},
        {"copy patches:A-11..A-13 to A-12", {0, 0, 1, 2, 4, 5}},
        {"copy patch:A-16 patch:A-11", {5, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.move);
        d10::Bank bank = make_bank(1);
        const d10::Bank before = bank;
        made(bank, c.move);
        for (int slot = 0; slot < 6; ++slot)
            EXPECT_EQ(record(bank, d10::PATCH_MEMORY, slot),
                      record(before, d10::PATCH_MEMORY, c.order[static_cast<std::size_t>(slot)]))
                << slot;
        // The first patch past the checked six is outside each move's reach. Tone memory stays as
        // it was too, since a patch carries its tone numbers with it.
        EXPECT_EQ(record(bank, d10::PATCH_MEMORY, 6), record(before, d10::PATCH_MEMORY, 6));
        EXPECT_EQ(record(bank, d10::TONE_MEMORY, 0), record(before, d10::TONE_MEMORY, 0));
    }
}

TEST(Librarian, ATakeBringsItsTonesIntoFreeSlotsAndPlaysThem) {
    d10::Bank bank = make_bank(1);
    const d10::Bank before = bank;
    const d10::Bank source = make_bank(2);
    // Source patch A-11 plays i01 (lower) and preset a01; A-12 i02 and a02.
    const d10::MoveOutcome outcome =
        made(bank, "take OTHER.syx patches:A-11..A-12 to B-11", &source);
    // The order of the lines is checked as well: the records taken, the tones brought along, then
    // the references rewritten. The tones go to i09 and i10 because the bank's own records play
    // i01-i08. The upper tones are presets and so bring nothing and need no line.
    EXPECT_EQ(outcome.lines, (std::vector<std::string>{
                                 "patch B-11 <- OTHER.syx patch A-11 \"Patch 2000      \"",
                                 "patch B-12 <- OTHER.syx patch A-12 \"Patch 2001      \"",
                                 "tone i09 <- OTHER.syx tone i01 \"Tone 200  \"",
                                 "tone i10 <- OTHER.syx tone i02 \"Tone 201  \"",
                                 "patch B-11 lower tone: i01 -> i09",
                                 "patch B-12 lower tone: i02 -> i10",
                             }));
    EXPECT_TRUE(outcome.notes.empty());
    // B-11 is record 64, after the 64 patches of A. Its lower tone number is read from the patch,
    // so this follows the rewritten reference to the tone it plays.
    const Bytes b11 = record(bank, d10::PATCH_MEMORY, 64);
    EXPECT_EQ(record(bank, d10::TONE_MEMORY, b11[3]), record(source, d10::TONE_MEMORY, 0));
    // Every other record plays what it played.
    std::vector<Bytes> now = played(bank), then = played(before);
    // Two entries a patch: B-11 (record 64) is at 128 and 129, B-12 at 130 and 131. These four
    // were meant to change, so they are evened out before the rest is compared.
    for (std::size_t site : {128u, 129u, 130u, 131u}) now[site] = then[site];
    EXPECT_EQ(now, then);

    // Taken again, the tones already there are played where they are.
    const d10::MoveOutcome again = made(bank, "take OTHER.syx patch:A-11 to B-13", &source);
    EXPECT_EQ(again.lines[1], "tone i09 = OTHER.syx tone i01 \"Tone 200  \"");
    EXPECT_EQ(record(bank, d10::PATCH_MEMORY, 66)[3], 8);
}

TEST(Librarian, ANamedSlotThatRecordsPlayIsOverwrittenWithANote) {
    d10::Bank bank = make_bank(1);
    const d10::Bank source = make_bank(2);
    // Source timbre A-12 is record 1 and plays i02, which the move sends to the named slot i02. In
    // the bank that slot is played by patches 1, 9 and so on, which are A-12 and A-22; they all go
    // into one note.
    const d10::MoveOutcome outcome =
        made(bank, "take OTHER.syx timbre:A-12 to B-88 tones:i02", &source);
    ASSERT_EQ(outcome.notes.size(), 1u);
    EXPECT_EQ(outcome.notes[0].rfind("tone i02 was played by patch A-12, patch A-22, ", 0), 0u)
        << outcome.notes[0];
    EXPECT_NE(outcome.notes[0].find("; they now play \"Tone 201  \""), std::string::npos);
    // A tone copied over a played one says so too.
    d10::Bank copied = make_bank(1);
    // i03 is played by patch A-13 among others, i20 by no record, so only the first copy earns a
    // note.
    EXPECT_EQ(made(copied, "copy tone:i09 to i03").notes.size(), 1u);
    EXPECT_TRUE(made(copied, "copy tone:i09 to i20").notes.empty());
}

TEST(Librarian, RefusedMovesSayWhyAndLeaveTheBankAsItWas) {
    struct Case {
        const char* move;
        const char* error;
    };
    // Some limits worked out: B-82 is patch record 121, and 121 + 8 passes the 128 records there
    // are. A-11..A-13 of the source play i01, i02 and i03, three tones for the one slot named.
    const Case cases[] = {
        {"copy patch:A-11", "\"copy patch:A-11\": copy RECORDS to TARGET"},
        {"copy patch:A-11 to i05", "\"i05\" is no record of patch memory"},
        {"copy patch:A-11 to tone:i05", "\"tone:i05\": the target is one record of patch memory"},
        {"copy patches:A-11..A-18 to B-82",
         "\"copy patches:A-11..A-18 to B-82\": 8 records from B-82 run past the end of patch "
         "memory"},
        {"swap patches:A-11..A-14 with A-13",
         "\"swap patches:A-11..A-14 with A-13\": the blocks swapped overlap"},
        {"move system to system", "\"system\": only timbres, patches, tones and rhythm keys move"},
        {"copy patch:A-11,patch:A-12 to B-11",
         "\"patch:A-11,patch:A-12\": a move takes one run of records of one area"},
        {"take \"A B.syx patch:A-11", "a quote is not closed"},
        {"take OTHER.syx patch:A-11 to A-12 A-13", "\"A-13\" is one word too many"},
        {"take OTHER.syx patch:A-11 tones:i40,i40", "tone slot i40 named twice"},
        {"take OTHER.syx patches:A-11..A-13 tones:i40",
         "the records taken play 3 internal tones; 1 tone slots named"},
        {"take OTHER.syx tone:i05 to i06", "OTHER.syx holds no tone i05 whole"},
        {"copy tone:i63 to i01", "the bank holds no tone i63 whole"},
    };
    // With four tones the source still has what its first patches play, but no i05; the bank below
    // stops at i62, so its i63 is missing.
    const d10::Bank source = make_bank(2, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.move);
        d10::Bank bank = make_bank(1, 62);
        const d10::Bank before = bank;
        std::string error;
        // A case may be refused while it is parsed or only when it is applied. Both steps write
        // the same `error`, so the one check at the end serves either.
        const std::optional<d10::Move> move = d10::parse_move(c.move, error);
        if (move) {
            EXPECT_FALSE(d10::apply_move(bank, *move, &source, "OTHER.syx", error));
            EXPECT_EQ(bank.writes.size(), before.writes.size());
            EXPECT_EQ(record(bank, d10::PATCH_MEMORY, 0), record(before, d10::PATCH_MEMORY, 0));
        }
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // No free slot left: the take is refused, nothing written.
    d10::Bank full = make_bank(1);
    // B-11 to B-88 now play i01 to i64, one each, so no slot is free. The source's i01 is not in
    // the bank under any number either, so it cannot be played where it is.
    for (int p = 0; p < 64; ++p)
        d10::put_record(full, d10::PATCH_MEMORY, 64 + p, patch_bytes(p, 2, p, 0, 0));
    std::string error;
    const d10::Bank before = full;
    EXPECT_FALSE(d10::apply_move(full, *d10::parse_move("take X patch:A-11 to A-21", error),
                                 &source, "X", error));
    EXPECT_NE(error.find("no free tone slot for i01: name the slots"), std::string::npos) << error;
    EXPECT_EQ(record(full, d10::PATCH_MEMORY, 9), record(before, d10::PATCH_MEMORY, 9));
}

TEST(Librarian, ATakeIntoABankWithoutPatchesTimbresOrRhythmWantsNamedSlots) {
    std::vector<d10::DataWrite> writes;
    add(writes, d10::TONE_MEMORY, 0, tone_bytes(1));
    d10::Bank tones_only = d10::bank_of_writes(d10::BankKind::syx, writes, 0x10, std::nullopt);
    const d10::Bank source = make_bank(2);
    std::string error;
    // Free slots are found by what the bank's records play, and a bank of tones alone has no such
    // records to ask. Naming i30 below settles it.
    EXPECT_FALSE(d10::apply_move(tones_only, *d10::parse_move("take X patch:A-11", error), &source,
                                 "X", error));
    EXPECT_NE(error.find("tell which tone slots are free"), std::string::npos) << error;
    // The move gives no target, and the patch lands on the number it had, A-11. The bank held no
    // patch before, so the take also creates that record.
    const d10::MoveOutcome outcome = made(tones_only, "take X patch:A-11 tones:i30", &source);
    EXPECT_EQ(record(tones_only, d10::TONE_MEMORY, 29), record(source, d10::TONE_MEMORY, 0));
    EXPECT_TRUE(tones_only.holds(d10::PATCH_MEMORY.start, d10::PATCH_RECORD_BYTES));
    EXPECT_EQ(outcome.lines.back(), "patch A-11 lower tone: i01 -> i30");
}

}  // namespace
