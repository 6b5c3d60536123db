// Why a bank is refused for the D-10, in the installed language: the
// refusal is one sentence made from whole translated formats, the reason a
// model does not fit and the rule of a dump the file breaks among its
// arguments, so that a language orders them as it wants.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "d10/bank.h"
#include "d10/checked_bank.h"
#include "d10/dump_file.h"
#include "d10/memory_map.h"
#include "d10/message.h"
#include "d10/wording.h"

namespace {

using d10::Bytes;

const char* test_language(const char* english) {
    static const struct {
        const char* english;
        const char* shown;
    } texts[] = {
        {"byte %zu: the data is for the %s, not the D-10/D-20 (%s)", "[%zu] %s-only (%s)"},
        {"the system area is written in exactly the MT-32's 23 bytes", "23-byte system"},
        {"%s (memput refuses the file)", "<%s> memput-no"},
        {"the file ends at byte offset %zu after %d messages, without an EOD message",
         "end %zu/%d no-EOD"},
    };
    for (const auto& text : texts)
        if (std::strcmp(english, text.english) == 0) return text.shown;
    return english;
}

Bytes joined(std::initializer_list<Bytes> messages) {
    Bytes file;
    for (const Bytes& message : messages) file.insert(file.end(), message.begin(), message.end());
    return file;
}

// The file a reader is given, for load_checked_bank.
Bytes given_file;
bool read_given(const std::string&, Bytes& out, std::string&, std::size_t) {
    out = given_file;
    return true;
}

// The English is back after the test, whatever fails in it.
struct Installed {
    Installed() { d10::set_translator(&test_language); }
    ~Installed() { d10::set_translator(nullptr); }
};

TEST(CheckedBank, ARefusalIsMadeOfTheInstalledLanguagesSentences) {
    std::optional<Installed> installed(std::in_place);
    // An MT-32's bank: its 23-byte system area tells it apart, at byte 18.
    const Bytes timbre(8, 0);
    const Bytes mt32_system(23, 3);
    const Bytes mt32 = joined({d10::dt1(0x10, d10::TIMBRE_MEMORY.start, timbre.data(), 8),
                               d10::dt1(0x10, d10::SYSTEM_AREA.start, mt32_system.data(), 23)});
    // A dump broken off before its EOD, which memput refuses.
    given_file = joined({d10::wsd(0x10, d10::TIMBRE_MEMORY.start, 8),
                         d10::dat(0x10, d10::TIMBRE_MEMORY.start, timbre.data(), 8)});
    const std::size_t cut_size = given_file.size();

    std::string error;
    const std::optional<d10::Bank> bank = d10::read_bank(mt32, "mt32.syx", error);
    ASSERT_TRUE(bank) << error;
    d10::CheckedBank checked;
    EXPECT_FALSE(d10::check_bank(*bank, checked, error));
    EXPECT_EQ(error, "[18] MT-32-only (23-byte system)");
    d10::CheckedBank cut;
    EXPECT_FALSE(d10::load_checked_bank("CUT.INT", cut, error, &read_given));
    EXPECT_EQ(error, "<end " + std::to_string(cut_size) + "/2 no-EOD> memput-no");

    // Taken away, the English is back.
    installed.reset();
    EXPECT_FALSE(d10::check_bank(*d10::read_bank(mt32, "mt32.syx", error), checked, error));
    EXPECT_EQ(
        error,
        "byte 18: the data is for the MT-32, not the D-10/D-20 (the system area is written in "
        "exactly the MT-32's 23 bytes)");
}

}  // namespace
