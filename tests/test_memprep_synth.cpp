// memprep writing sets into the simulated D-10: the program runs as a child
// with the simulator's state in a file, which the test then reads back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simstack/state_file.h"
#include "support/run_program.h"
#include "synth/memory.h"

using namespace ports;
using namespace synth;
using namespace simstack;

namespace {

const std::string SETS = std::string(D10_SOURCE_DIR) + "/sets/";

struct SetLayout {
    const char* name;
    std::uint32_t base;
    std::uint32_t record_size;
};

// Every record and tone of the set file stands in the memory at its slot.
void expect_set_in_memory(const std::string& file, const SetLayout& layout,
                          const SynthMemory& memory) {
    const std::size_t records = static_cast<unsigned char>(file[27]);
    const std::size_t tones = static_cast<unsigned char>(file[28]);
    std::size_t offset = 29 + 2 * records;
    for (std::size_t n = 0; n < records; ++n) {
        for (std::uint32_t i = 0; i < layout.record_size; ++i, ++offset) {
            const std::uint32_t address =
                layout.base + static_cast<std::uint32_t>(n) * layout.record_size + i;
            ASSERT_EQ(memory.read(address), static_cast<unsigned char>(file[offset]))
                << layout.name << " record " << n + 1 << ", byte " << i;
        }
    }
    for (std::size_t n = 0; n < tones; ++n) {
        for (std::uint32_t i = 0; i < d10::TONE_RECORD_BYTES; ++i, ++offset) {
            const std::uint32_t address =
                d10::TONE_MEMORY.start + static_cast<std::uint32_t>(n) * d10::TONE_STRIDE + i;
            ASSERT_EQ(memory.read(address), static_cast<unsigned char>(file[offset]))
                << "tone " << n + 1 << ", byte " << i;
        }
    }
}

class SetIntoSynth : public ::testing::Test {
  protected:
    ProgramRun run(const std::vector<std::string>& args, const std::string& keys,
                   const std::string& sim = "") {
        std::vector<std::string> env = {"LC_ALL=C.UTF-8", "MPU_PORT=sim:" + state()};
        if (!sim.empty()) env.push_back("MPU_SIM=" + sim);
        return run_program(program_path("memprep"), args, env, keys);
    }
    std::string state() const { return dir.file("synth.state"); }
    SynthMemory memory() const {
        SynthMemory memory;
        InterfaceState interface;
        std::string error;
        EXPECT_TRUE(load_sim_state(state(), memory, interface, error)) << error;
        return memory;
    }
    TempDir dir;
};

TEST_F(SetIntoSynth, BothSampleSetsEndUpInMemoryRecordForRecord) {
    const ProgramRun timbres = run({SETS + "demo.tmb"}, "y");
    EXPECT_EQ(timbres.exit_code, 0);
    EXPECT_EQ(timbres.out.find("error"), std::string::npos) << timbres.out;
    EXPECT_NE(timbres.out.find("\x1B[K\tTIMBRE No. =   8    Try =  1\n\x1B[A"), std::string::npos);
    EXPECT_NE(timbres.out.find("\x1B[K\tTone =   4   Air Choir \tTry =  1\n\x1B[A"),
              std::string::npos);

    // The second run finds the memory as the first left it.
    const ProgramRun patches = run({SETS + "demo.ptc", "g"}, "");
    EXPECT_EQ(patches.exit_code, 0);
    EXPECT_EQ(patches.out.find("error"), std::string::npos) << patches.out;

    const SynthMemory written = memory();
    // The patch set's tones have taken the tone slots.
    std::string timbre_records = read_file(SETS + "demo.tmb");
    timbre_records[28] = 0;
    expect_set_in_memory(timbre_records,
                         {"timbre", d10::TIMBRE_MEMORY.start, d10::TIMBRE_RECORD_BYTES}, written);
    expect_set_in_memory(read_file(SETS + "demo.ptc"),
                         {"patch", d10::PATCH_MEMORY.start, d10::PATCH_RECORD_BYTES}, written);
}

TEST_F(SetIntoSynth, UnitNumberSelectsTheSynthesizer) {
    const ProgramRun result = run({SETS + "demo.ptc", "u25", "g"}, "", "unit_device_id=0x18");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out.find("error"), std::string::npos) << result.out;
    expect_set_in_memory(read_file(SETS + "demo.ptc"),
                         {"patch", d10::PATCH_MEMORY.start, d10::PATCH_RECORD_BYTES}, memory());
}

TEST_F(SetIntoSynth, ASynthesizerThatDoesNotAnswerEndsTheTransferWithError1Or3) {
    // Another unit: the simulated D-10 ignores every message.
    const ProgramRun records = run({SETS + "demo.tmb", "u18", "g"}, "");
    EXPECT_EQ(records.exit_code, 1);
    EXPECT_EQ(records.out, "\n\n\n\x1B[K\tTIMBRE No. =   1\a\a MIDI error (1)");

    std::string tones_only = read_file(SETS + "demo.ptc");
    tones_only[27] = 0;
    tones_only.erase(29, 16 * (2 + 38));
    write_file(dir.file("tones.ptc"), tones_only);
    const ProgramRun tones = run({dir.file("tones.ptc"), "g"}, "", "answer_silent");
    EXPECT_EQ(tones.exit_code, 1);
    EXPECT_EQ(tones.out, "\n\n\n\x1B[K\tTone =   1   Soft Pad  \tTry =  1\a\a MIDI error (3)");
}

TEST_F(SetIntoSynth, AWriteThatDoesNotTakeIsSentFiveTimes) {
    // The third timbre's first byte stays as it was.
    const ProgramRun result = run({SETS + "demo.tmb", "g"}, "", "ignore_write_address=050010");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.out.find("\x1B[K\tTIMBRE No. =   3    Try =  1\a    Try =  2\a    Try =  3\a"
                              "    Try =  4\a    Try =  5\a\a\a MIDI error (2)"),
              std::string::npos)
        << result.out;
}

}  // namespace
