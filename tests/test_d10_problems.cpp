// Problems of one kind are kept with their offsets only the first few
// times; the rest are counted into one line, so that a hostile file costs
// a few lines of report and bounded memory however many problems it has.
#include <gtest/gtest.h>

#include <string>

#include "d10/bank.h"
#include "d10/problems.h"
#include "d10/smf.h"
#include "d10/wording.h"

namespace {

using d10::Bytes;
using d10::ProblemLog;
using d10::StreamProblem;

TEST(ProblemLog, TheFirstFewOfAKindAreKeptTheRestCountedWithTheLastOffset) {
    ProblemLog log;
    int texts_made = 0;
    for (std::size_t at = 0; at < 1000; ++at)
        log.add(
            at * 2, "cut short",
            [&] {
                ++texts_made;
                return "cut short at " + std::to_string(at * 2);
            },
            true);
    log.add(9, "bytes outside", "3 bytes outside");
    // Only the texts kept are ever made.
    EXPECT_EQ(texts_made, static_cast<int>(ProblemLog::KEPT_PER_KIND));
    EXPECT_EQ(log.damaged_count(), 1000u);

    const std::vector<StreamProblem> problems = log.problems();
    ASSERT_EQ(problems.size(), ProblemLog::KEPT_PER_KIND + 2);
    // In the order of their offsets: the kept ones, the other kind at 9,
    // the summary at the last offset.
    EXPECT_EQ(problems[0].what, "cut short at 0");
    EXPECT_EQ(problems[4].what, "cut short at 8");
    EXPECT_EQ(problems[5].what, "3 bytes outside");
    const StreamProblem& summary = problems.back();
    EXPECT_EQ(summary.offset, 1998u);
    EXPECT_EQ(summary.more, 1000u - ProblemLog::KEPT_PER_KIND);
    EXPECT_TRUE(summary.damaged);
    EXPECT_EQ(summary.what, "cut short: 995 more after those shown, the last at this offset");

    // Taken into another log, a summary keeps its count.
    ProblemLog other;
    for (const StreamProblem& problem : problems) other.add(problem);
    EXPECT_EQ(other.damaged_count(), 1000u);
    const std::vector<StreamProblem> again = other.problems();
    ASSERT_EQ(again.size(), problems.size());
    EXPECT_EQ(again.back().more, summary.more);
    EXPECT_EQ(again.back().offset, summary.offset);
}

// A program that speaks another language installs its translation; the
// summary line is then made from the translated format, with the same
// arguments, and the English comes back when the translation is taken away.
TEST(ProblemLog, TheSummaryLineIsInTheInstalledLanguage) {
    d10::set_translator([](const char* english) -> const char* {
        const std::string text = english;
        if (text == "%s: %zu more after those shown, the last at this offset")
            return "%s: ほかに %zu 件 (最後はこの位置)";
        return english;
    });
    ProblemLog log;
    for (std::size_t at = 0; at < ProblemLog::KEPT_PER_KIND + 3; ++at)
        log.add(at, "cut short", "cut short");
    EXPECT_EQ(log.problems().back().what, "cut short: ほかに 3 件 (最後はこの位置)");

    d10::set_translator(nullptr);
    EXPECT_EQ(log.problems().back().what,
              "cut short: 3 more after those shown, the last at this offset");
}

// A file of nothing but F0 bytes is a message cut short at every byte; a
// MIDI file of escapes that carry no message has a problem at every event.
TEST(ProblemLog, AHostileFileGivesAFewLinesAndTheCountOfTheRest) {
    const std::size_t size = 200000;
    struct Case {
        const char* what;
        Bytes file;
        const char* name;
        std::size_t problems;  // of the kind
        std::size_t damaged;
    };
    Bytes escapes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xF4};
    const std::size_t events = size / 4;
    const std::size_t track = events * 4;
    for (const std::uint8_t byte :
         Bytes{'M', 'T', 'r', 'k', static_cast<std::uint8_t>(track >> 24),
               static_cast<std::uint8_t>(track >> 16), static_cast<std::uint8_t>(track >> 8),
               static_cast<std::uint8_t>(track)})
        escapes.push_back(byte);
    for (std::size_t i = 0; i < events; ++i)
        escapes.insert(escapes.end(), {0x00, 0xF7, 0x01, 0xF8});
    const Case cases[] = {
        {"F0 bytes", Bytes(size, 0xF0), "f0.syx", size - 1, size},
        {"empty messages",
         [&] {
             Bytes file;
             for (std::size_t i = 0; i < size / 2; ++i) file.insert(file.end(), {0xF0, 0xF7});
             return file;
         }(),
         "empty.syx", size / 2, size / 2},
        {"escapes without a message", escapes, "escapes.mid", events, 0},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::optional<d10::Bank> bank = d10::read_bank(c.file, c.name, error);
        ASSERT_TRUE(bank) << c.what << ": " << error;
        EXPECT_LE(bank->problems.size(), 2 * ProblemLog::KEPT_PER_KIND) << c.what;
        EXPECT_EQ(bank->damaged_count, c.damaged) << c.what;
        EXPECT_LE(bank->damaged.size(), 2 * ProblemLog::KEPT_PER_KIND) << c.what;
        // Damaged messages are not kept among the messages.
        EXPECT_TRUE(bank->messages.empty()) << c.what;
        std::size_t counted = 0;
        std::size_t last = 0;
        for (const StreamProblem& problem : bank->problems)
            if (problem.kind == bank->problems.front().kind) {
                counted += problem.more == 0 ? 1 : problem.more;
                last = std::max(last, problem.offset);
            }
        EXPECT_EQ(counted, c.problems) << c.what;
        EXPECT_GE(last + 4, c.file.size()) << c.what << ": the last one's offset";
    }
}

}  // namespace
