// memload --audition as an owner hears a downloaded bank: each patch the
// keys step to arrives in the patch temporary area with the bank's own
// tones in the tone parts that play them, the synthesizer's memory stays as
// it was; on the built-in simulator and on d10sim.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bank_fixtures.h"
#include "d10/bank.h"
#include "d10/memory_map.h"
#include "d10/record_view.h"
#include "support/child_process.h"
#include "support/run_program.h"
#include "support/sim_state.h"

namespace {

using namespace bank_fixtures;

class Audition : public testing::Test {
  protected:
    void SetUp() override {
        const std::string backup = make_backup(dir);
        // A bank of other sounds: patch A-11 plays its tones i05 (upper)
        // and i06 (lower), which differ from the synthesizer's.
        bank = dir.file("OTHER.syx");
        ASSERT_EQ(memconv({backup, bank}).exit_code, 0);
        const ProgramRun edit =
            run_program(program_path("memedit"),
                        {bank, "tone:i05 name=Other Five", "tone:i06 name=Other Six",
                         "tone:i06 partial 1 TVA level=11", "patch:A-11 lower tone=i06",
                         "patch:A-11 upper tone=i05", "patch:A-11 name=Heard First"},
                        {}, "");
        ASSERT_EQ(edit.exit_code, 0) << edit.err;
        std::string error;
        const std::optional<d10::Bank> read = d10::load_bank(bank, error);
        ASSERT_TRUE(read) << error;
        file = *read;
    }

    // The record's bytes in the bank file.
    d10::Bytes in_file(const d10::Area& area, int record) const {
        return d10::record_bytes(file, area, record);
    }

    static d10::Bytes in_memory(const synth::SynthMemory& memory, std::uint32_t start,
                                std::uint32_t count) {
        d10::Bytes bytes(count);
        for (std::uint32_t i = 0; i < count; ++i) bytes[i] = memory.read(start + i);
        return bytes;
    }

    // The memory areas are the factory's; the temporary areas hold `patch`
    // with the bank's tones i05 (part 1) and i06 (part 2) when it is A-11.
    void expect_heard(const synth::SynthMemory& memory, int patch) const {
        const synth::SynthMemory factory;
        for (const d10::Area* area : {&d10::TIMBRE_MEMORY, &d10::PATCH_MEMORY, &d10::TONE_MEMORY,
                                      &d10::RHYTHM_SETUP, &d10::SYSTEM_AREA})
            EXPECT_EQ(in_memory(memory, area->start, area->size()),
                      in_memory(factory, area->start, area->size()))
                << area->name;
        EXPECT_EQ(in_memory(memory, d10::PATCH_TEMPORARY.start, d10::PATCH_RECORD_BYTES),
                  in_file(d10::PATCH_MEMORY, patch));
        if (patch != 0) return;
        EXPECT_EQ(in_memory(memory, d10::TONE_TEMPORARY.start, d10::TONE_RECORD_BYTES),
                  in_file(d10::TONE_MEMORY, 4));
        EXPECT_EQ(in_memory(memory, d10::TONE_TEMPORARY.start + d10::TONE_RECORD_BYTES,
                            d10::TONE_RECORD_BYTES),
                  in_file(d10::TONE_MEMORY, 5));
    }

    TempDir dir;
    std::string bank;
    d10::Bank file;
};

TEST_F(Audition, KeysStepThroughThePatchesIntoTheTemporaryAreasOnly) {
    struct Case {
        const char* keys;
        int heard;  // the patch last sent
        std::vector<std::string> lines;
    };
    const std::string first =
        "Playing patch A-11 \"Heard First     \" with tone i05 \"Other Five\" and tone i06 "
        "\"Other Six \" (1 of 128)";
    const Case cases[] = {
        // p at the first and unknown keys send nothing again; the input's
        // end is the end.
        {"pxn", 1, {first, "Playing patch A-12 "}},
        {"nnpq", 1, {first, "Playing patch A-12 ", "Playing patch A-13 ", "Playing patch A-12 "}},
        {"nnnpppq", 0, {first, "", "", "", "Playing patch A-13 ", "Playing patch A-12 ", first}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const std::string state = dir.file(std::string("d10-") + c.keys + ".state");
        const ProgramRun run = run_program(program_path("memload"), {"--audition", bank},
                                           {"MPU_PORT=sim:" + state, "LC_ALL=C.UTF-8"}, c.keys);
        ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
        std::vector<std::string> lines;
        for (std::size_t at = run.out.find('\n') + 1; at < run.out.size();) {
            const std::size_t end = run.out.find('\n', at);
            lines.push_back(run.out.substr(at, end - at));
            at = end + 1;
        }
        ASSERT_EQ(lines.size(), c.lines.size()) << run.out;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (!c.lines[i].empty()) {
                EXPECT_EQ(lines[i].rfind(c.lines[i], 0), 0u) << lines[i];
            }
        expect_heard(state_memory(state), c.heard);
    }
    // One tone: into both tone parts.
    const std::string state = dir.file("tone.state");
    const ProgramRun tone =
        run_program(program_path("memload"), {"--audition", "--only", "tone:i06", bank},
                    {"MPU_PORT=sim:" + state, "LC_ALL=C.UTF-8"}, "");
    ASSERT_EQ(tone.exit_code, 0) << tone.err;
    EXPECT_NE(tone.out.find("Playing tone i06 \"Other Six \" (1 of 1)\n"), std::string::npos);
    const synth::SynthMemory memory = state_memory(state);
    for (std::uint32_t part = 0; part < 2; ++part)
        EXPECT_EQ(in_memory(memory, d10::TONE_TEMPORARY.start + part * d10::TONE_RECORD_BYTES,
                            d10::TONE_RECORD_BYTES),
                  in_file(d10::TONE_MEMORY, 5));
    // --dry-run names what would go where and sends nothing.
    const ProgramRun dry = run_program(program_path("memload"),
                                       {"--audition", "--dry-run", "--only", "patch:A-11", bank},
                                       {"MPU_PORT=sim:" + dir.file("none.state")}, "");
    EXPECT_EQ(dry.exit_code, 0);
    EXPECT_EQ(dry.out, first.substr(std::string("Playing ").size(),
                                    first.size() - std::string("Playing  (1 of 128)").size()) +
                           "  03 04 00  04 00 00  04 01 76\n"
                           "Would send 1 records to the temporary areas; nothing sent.\n");
    EXPECT_FALSE(std::ifstream(dir.file("none.state")).good());
}

TEST_F(Audition, OnD10simThePatchArrivesWithItsTonesAndMemoryStays) {
    const std::vector<std::string> args = {"--state", dir.file("d10sim.state"), "--quiet"};
    support::SimulatorProcess simulator(program_path("d10sim"), args,
                                        support::program_environment({}), dir.path());
    ASSERT_FALSE(simulator.port().empty()) << simulator.process().err();
    support::ChildProcess memload(
        program_path("memload"), {"--audition", bank},
        support::program_environment({"MPU_PORT=" + simulator.port(), "LC_ALL=C.UTF-8"}),
        dir.path());
    memload.send_input("nnp");
    memload.close_input();
    ASSERT_TRUE(memload.wait(120));
    EXPECT_EQ(memload.exit_code(), 0) << memload.out() << memload.err();
    EXPECT_NE(memload.out().find("Playing patch A-12 "), std::string::npos) << memload.out();
    ASSERT_TRUE(simulator.finish());
    expect_heard(state_memory(dir.file("d10sim.state")), 1);
}

}  // namespace
