// Standard MIDI Files: the exclusive events of every track joined into
// whole messages whatever form they take, and the files written back.
#include <gtest/gtest.h>

#include <string>

#include "d10/bank.h"
#include "d10/message.h"
#include "d10/smf.h"
#include "d10/wording.h"
#include "support/case_name.h"

namespace {

using d10::Bytes;

Bytes chunk(const char* type, const Bytes& body) {
    Bytes out(type, type + 4);
    const auto size = static_cast<std::uint32_t>(body.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(size >> shift));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes header(int format, int tracks) {
    return chunk("MThd", {0, static_cast<std::uint8_t>(format), 0,
                          static_cast<std::uint8_t>(tracks), 0x01, 0xE0});
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

const Bytes DT1 = {0xF0, 0x41, 0x10, 0x16, 0x12, 0x05, 0x00, 0x00, 0x02, 0x00, 0x79, 0xF7};
const Bytes END_OF_TRACK = {0x00, 0xFF, 0x2F, 0x00};

// An F0 event carrying DT1 whole.
Bytes f0_event(const Bytes& message) {
    Bytes event = {0x00, 0xF0, static_cast<std::uint8_t>(message.size() - 1)};
    event.reserve(event.size() + message.size() - 1);
    event.insert(event.end(), message.begin() + 1, message.end());
    return event;
}

TEST(Smf, ExclusiveMessagesInEveryFormAreJoinedWhole) {
    // Track 1: tempo meta, a note with running status, the message in the
    // F0 form, then split into an F0 packet and two F7 continuations. Track
    // 2: the message escaped whole in one F7 event. An unknown chunk between
    // the tracks is skipped.
    const Bytes track1 = cat({{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
                              {0x00, 0x90, 0x3C, 0x40, 0x10, 0x3C, 0x00},  // running status
                              f0_event(DT1),
                              {0x00, 0xF0, 0x04, 0x41, 0x10, 0x16, 0x12},
                              {0x20, 0xF7, 0x03, 0x05, 0x00, 0x00},
                              {0x20, 0xFF, 0x01, 0x02, 'h', 'i'},  // a meta event inside the split
                              {0x20, 0xF7, 0x04, 0x02, 0x00, 0x79, 0xF7},
                              END_OF_TRACK});
    Bytes escape = {0x00, 0xF7, static_cast<std::uint8_t>(DT1.size())};
    escape.insert(escape.end(), DT1.begin(), DT1.end());
    const Bytes track2 = cat({escape, END_OF_TRACK});
    const Bytes file =
        cat({header(1, 2), chunk("MTrk", track1), chunk("XFIH", {1, 2, 3}), chunk("MTrk", track2)});

    const d10::SmfContents smf = d10::read_smf(file.data(), file.size());
    EXPECT_TRUE(smf.problems.empty()) << smf.problems.front().what;
    EXPECT_EQ(smf.format, 1);
    EXPECT_EQ(smf.tracks_read, 2);
    ASSERT_EQ(smf.messages.size(), 3u);
    for (const d10::FramedMessage& message : smf.messages) EXPECT_EQ(message.bytes, DT1);
    // Offsets of the F0 bytes in the file: the F0 event's status byte, the
    // split message's first packet, the escaped F0.
    const std::size_t track1_data = 14 + 8;
    EXPECT_EQ(smf.messages[0].offset, track1_data + 7 + 7 + 1);
    EXPECT_EQ(smf.messages[1].offset, track1_data + 7 + 7 + 14 + 1);
    EXPECT_EQ(file[smf.messages[2].offset], 0xF0);
    EXPECT_EQ(file[smf.messages[2].offset - 1], DT1.size());
}

TEST(Smf, SeveralMessagesInOneEventAreEachTaken) {
    // Some writers put a whole .syx into one F0 event (or one escape): the
    // messages follow each other inside it, each from its F0 to its F7.
    Bytes packed = cat({DT1, DT1, DT1});
    Bytes event = {0x00, 0xF0, static_cast<std::uint8_t>(packed.size() - 1)};
    event.insert(event.end(), packed.begin() + 1, packed.end());
    Bytes escape = {0x00, 0xF7, static_cast<std::uint8_t>(2 * DT1.size() + 2)};
    escape.insert(escape.end(), DT1.begin(), DT1.end());
    escape.insert(escape.end(), DT1.begin(), DT1.end());
    escape.insert(escape.end(), {0x12, 0x34});  // no message after the last F7
    const Bytes file = cat({header(0, 1), chunk("MTrk", cat({event, escape, END_OF_TRACK}))});

    const d10::SmfContents smf = d10::read_smf(file.data(), file.size());
    ASSERT_EQ(smf.messages.size(), 5u);
    for (const d10::FramedMessage& message : smf.messages) {
        EXPECT_EQ(message.bytes, DT1);
        EXPECT_EQ(file[message.offset], 0xF0);
    }
    const std::size_t data = 14 + 8;
    EXPECT_EQ(smf.messages[0].offset, data + 1);
    EXPECT_EQ(smf.messages[1].offset, data + 3 + DT1.size() - 1);
    ASSERT_EQ(smf.problems.size(), 1u);
    EXPECT_EQ(smf.problems[0].offset, file.size() - END_OF_TRACK.size() - 2);
    EXPECT_EQ(smf.problems[0].what, "2 bytes after the F7 of an exclusive message");
}

TEST(Smf, BytesAfterTheDeclaredTracksArePassedOver) {
    Bytes file = cat({header(0, 1), chunk("MTrk", cat({f0_event(DT1), END_OF_TRACK}))});
    const std::size_t end = file.size();
    // As in Roland's own factory file: bytes that are no chunk.
    file.insert(file.end(), {0x00, 0xF0, 0x41, 0x1A, 0x00, 0xFF});
    const d10::SmfContents smf = d10::read_smf(file.data(), file.size());
    EXPECT_TRUE(smf.problems.empty());
    ASSERT_EQ(smf.messages.size(), 1u);
    EXPECT_EQ(smf.trailing_offset, end);
    EXPECT_EQ(smf.trailing_bytes, 6u);
}

struct BadTrack {
    const char* what;
    Bytes track;
    std::size_t problem_at;  // in the track's data
    const char* problem;     // the start of its text
    std::size_t messages;    // whole messages still read
};

// A failing case is printed by what it is, not as its bytes.
void PrintTo(const BadTrack& c, std::ostream* os) {
    *os << c.what;
}

class SmfBadTrack : public testing::TestWithParam<BadTrack> {};

TEST_P(SmfBadTrack, IsAProblemAtItsOffsetAndTheRestIsKept) {
    const BadTrack& bad = GetParam();
    const Bytes first = cat({header(1, 2), chunk("MTrk", bad.track)});
    const Bytes file = cat({first, chunk("MTrk", cat({f0_event(DT1), END_OF_TRACK}))});
    const d10::SmfContents smf = d10::read_smf(file.data(), file.size());
    ASSERT_EQ(smf.problems.size(), 1u) << bad.what;
    EXPECT_EQ(smf.problems[0].offset, 22 + bad.problem_at) << bad.what;
    EXPECT_EQ(smf.problems[0].what.rfind(bad.problem, 0), 0u) << smf.problems[0].what;
    // The second track is read whatever the first held.
    EXPECT_EQ(smf.messages.size(), bad.messages + 1) << bad.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmfBadTrack,
    testing::Values(BadTrack{"split message broken off by a note",
                             cat({{0x00, 0xF0, 0x04, 0x41, 0x10, 0x16, 0x12},
                                  {0x00, 0x90, 0x3C, 0x40},
                                  f0_event(DT1),
                                  END_OF_TRACK}),
                             1, "exclusive message cut short", 1},
                    BadTrack{"split message ended by the track's end",
                             cat({f0_event(DT1), {0x00, 0xF0, 0x02, 0x41, 0x10}, END_OF_TRACK}),
                             14 + 1, "exclusive message cut short", 1},
                    BadTrack{"data byte with no running status",
                             cat({{0x00, 0x3C, 0x40}, END_OF_TRACK}), 1,
                             "data byte 3CH without a status", 0},
                    // As midicsv reads such a file: the track goes on.
                    BadTrack{"running status used after an exclusive event cancelled it",
                             cat({{0x00, 0x90, 0x3C, 0x40},
                                  f0_event(DT1),
                                  {0x10, 0x3C, 0x00},
                                  f0_event(DT1),
                                  {0x10, 0x3E, 0x00},
                                  END_OF_TRACK}),
                             4 + 14 + 1, "running status 90H used after an exclusive", 2},
                    BadTrack{"exclusive event longer than its track",
                             {0x00, 0xF0, 0x40, 0x41, 0x10},
                             1,
                             "exclusive event runs past",
                             0},
                    BadTrack{"escaped bytes that are no message",
                             cat({{0x00, 0xF7, 0x02, 0xF8, 0xFA}, f0_event(DT1), END_OF_TRACK}), 3,
                             "escaped bytes", 1}),
    NameByWhat());

// In another language a message cut short is said in it, and is still a
// damaged message of the bank: its data is not taken.
TEST(Smf, AMessageCutShortIsDamagedInAnyLanguage) {
    d10::set_translator([](const char* english) -> const char* {
        const std::string text = english;
        if (text == "exclusive message cut short") return "途中で切れたメッセージ";
        if (text == "exclusive message cut short: a channel event comes before its F7")
            return "途中で切れたメッセージ: F7 の前にチャンネルイベント";
        return english;
    });
    const Bytes file =
        cat({header(0, 1), chunk("MTrk", cat({{0x00, 0xF0, 0x04, 0x41, 0x10, 0x16, 0x12},
                                              {0x00, 0x90, 0x3C, 0x40},
                                              f0_event(DT1),
                                              END_OF_TRACK}))});
    std::string error;
    const std::optional<d10::Bank> bank = d10::read_bank(file, "cut.mid", error);
    d10::set_translator(nullptr);
    ASSERT_TRUE(bank) << error;
    EXPECT_EQ(bank->damaged_count, 1u);
    ASSERT_FALSE(bank->problems.empty());
    EXPECT_EQ(bank->problems[0].what, "途中で切れたメッセージ: F7 の前にチャンネルイベント");
    EXPECT_TRUE(bank->problems[0].damaged);
    EXPECT_EQ(bank->messages.size(), 1u);
}

TEST(Smf, AFileCutShortSaysWhereAndKeepsWhatCame) {
    Bytes file =
        cat({header(0, 2), chunk("MTrk", cat({f0_event(DT1), f0_event(DT1), END_OF_TRACK}))});
    file.resize(file.size() - 10);  // into the second message
    const d10::SmfContents smf = d10::read_smf(file.data(), file.size());
    ASSERT_EQ(smf.messages.size(), 1u);
    ASSERT_GE(smf.problems.size(), 2u);
    EXPECT_EQ(smf.problems[0].offset, 14u);  // the track chunk's header
    EXPECT_NE(smf.problems[0].what.find("cut short"), std::string::npos);
    EXPECT_NE(smf.problems.back().what.find("declares 2 tracks"), std::string::npos);
}

TEST(Smf, WrittenFilesReadBackWithTheirMessagesAndGaps) {
    Bytes second = DT1;
    second[9] = 0x01;
    second[10] = 0x78;
    const d10::Bytes file = d10::write_smf({DT1, second}, 50);
    const d10::SmfContents smf = d10::read_smf(file.data(), file.size());
    EXPECT_TRUE(smf.problems.empty());
    EXPECT_EQ(smf.format, 0);
    EXPECT_EQ(smf.tracks_read, 1);
    EXPECT_EQ(smf.division, d10::SMF_TICKS_PER_QUARTER);
    ASSERT_EQ(smf.messages.size(), 2u);
    EXPECT_EQ(smf.messages[0].bytes, DT1);
    EXPECT_EQ(smf.messages[1].bytes, second);
    // Header 14, chunk header 8, tempo event 7; the first message at delta
    // 0; the second after 12 bytes at 320 us (3.84 ms, taken as 4) + 50 ms.
    EXPECT_EQ(file[14 + 8 + 7], 0x00);
    const std::size_t second_event = 14 + 8 + 7 + 1 + 1 + 1 + (DT1.size() - 1);
    EXPECT_EQ(file[second_event], 54);
    EXPECT_EQ(file[second_event + 1], 0xF0);
}

TEST(Smf, LongDeltaTimesAreWrittenInSeveralBytes) {
    const d10::Bytes file = d10::write_smf({DT1}, 1000);
    // After the message: 4 + 1000 = 1004 ms = 87H 6CH, then the end of track.
    const Bytes tail(file.end() - 5, file.end());
    EXPECT_EQ(tail, (Bytes{0x87, 0x6C, 0xFF, 0x2F, 0x00}));
}

}  // namespace

namespace {

// A header of fewer than 6 bytes leaves its format, tracks and division to
// the next chunk's bytes ("format 19796"): nothing of it is believed.
TEST(Smf, AHeaderShorterThanSixBytesIsDamaged) {
    for (const std::uint8_t length : {0, 5}) {
        const Bytes track = chunk("MTrk", cat({f0_event(DT1), END_OF_TRACK}));
        Bytes file = cat({chunk("MThd", Bytes(length, 0x00)), track, track});
        const d10::SmfContents smf = d10::read_smf(file.data(), file.size());
        ASSERT_EQ(smf.problems.size(), 1u) << int(length);
        EXPECT_EQ(smf.problems[0].offset, 4u);
        EXPECT_EQ(smf.problems[0].what, "damaged MThd header: it declares " +
                                            std::to_string(length) +
                                            " bytes, fewer than the 6 of its format, tracks "
                                            "and division");
        EXPECT_EQ(smf.format, 0);
        EXPECT_EQ(smf.tracks_declared, 0);
        EXPECT_TRUE(smf.messages.empty());
    }
}

}  // namespace
