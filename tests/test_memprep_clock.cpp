// The virtual clock passes in one step over the status reads that find
// nothing to do, and over memprep's own pauses; a set-up must not tell:
// the same bytes at the same times as with every read made on its own.
#include <gtest/gtest.h>

#include <string>

#include "memprep/memprep.h"
#include "support/one_by_one.h"

using namespace midi;
using namespace host;
using namespace synth;
using namespace simstack;
using namespace memprep;

namespace {

const std::string SETS = std::string(D10_SOURCE_DIR) + "/sets/";

TEST(MemprepClock, ASetUpIsTheSameWithEveryStatusReadMadeOnItsOwn) {
    struct Case {
        const char* set;
        const char* settings;
    };
    const Case cases[] = {
        {"demo.ptc", ""},
        {"demo.tmb", "answer_delay_ms=0"},
        {"demo.ptc", "active_sensing,answer_traffic=note,answer_delay_ms=3"},
        {"demo.tmb", "active_sensing,sensing_inside,active_sensing_ms=5,answer_traffic=exclusive"},
        {"demo.ptc", "answer_change=2,answer_bad_checksum=1,dt1_busy_ms=5"},
        // Every wait for an answer runs out: the counted waits end it.
        {"demo.tmb", "answer_silent"},
        {"demo.ptc",
         "to_synth_loss=0.002,to_synth_insert=0.002,from_synth_loss=0.002,"
         "from_synth_change=0.002,noise_seed=5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.set) + " " + c.settings);
        std::string path = SETS + c.set;
        expect_same_with_every_access(c.settings, false, "", [&] {
            char program[] = "memprep", go[] = "g";
            char* argv[] = {program, path.data(), go, nullptr};
            return memprep_main(3, argv);
        });
    }
}

}  // namespace
