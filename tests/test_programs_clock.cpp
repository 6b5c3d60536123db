// The virtual clock passes in one step over the status reads that find
// nothing to do (and over memprep's own pauses); no designed program may
// tell: the same bytes at the same times as with every read made on its
// own, the same screen, and for a backup the same file. One table over the
// three programs, each row a synthesizer that behaves in its own way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "memgrab/memgrab.h"
#include "memprep/memprep.h"
#include "memput/memput.h"
#include "support/one_by_one.h"
#include "support/run_program.h"
#include "synth/dump.h"

using namespace midi;
using namespace host;
using namespace synth;
using namespace simstack;

namespace {

const std::string SETS = std::string(D10_SOURCE_DIR) + "/sets/";

enum class Job { backup, restore, setup_patches, setup_timbres };

int run_job(Job job) {
    switch (job) {
        case Job::backup: {
            unlink("BACKUP.INT");
            char program[] = "memgrab", name[] = "backup";
            char* argv[] = {program, name, nullptr};
            return memgrab::memgrab_main(2, argv);
        }
        case Job::restore: {
            char program[] = "memput", name[] = "backup";
            char* argv[] = {program, name, nullptr};
            return memput::memput_main(2, argv);
        }
        case Job::setup_patches:
        case Job::setup_timbres: {
            std::string path = SETS + (job == Job::setup_patches ? "demo.ptc" : "demo.tmb");
            char program[] = "memprep", go[] = "g";
            char* argv[] = {program, path.data(), go, nullptr};
            return memprep::memprep_main(3, argv);
        }
    }
    return -1;
}

TEST(ProgramsClock, EveryJobIsTheSameWithEveryStatusReadMadeOnItsOwn) {
    struct Case {
        Job job;
        const char* settings;
    };
    const Case cases[] = {
        {Job::backup, ""},
        {Job::backup, "active_sensing"},
        // FE on its own clock lands inside messages, at odd times.
        {Job::backup, "active_sensing,sensing_inside,active_sensing_ms=7"},
        {Job::backup,
         "dump_bad_checksum=3,dump_lose_f7=5,dump_inner_f0=7,dump_stray_bytes,"
         "dump_extra_message=9,dump_short_message=11"},
        // The next sending due at the very step of the reply.
        {Job::backup, "dump_gap_ms=0,auto_dump_ms=1"},
        {Job::backup,
         "to_synth_loss=0.001,to_synth_change=0.001,from_synth_change=0.0005,"
         "from_synth_duplicate=0.0005,from_synth_insert=0.0005,noise_seed=3"},
        {Job::restore, ""},
        {Job::restore, "active_sensing,reply_delay_ms=0"},
        {Job::restore, "active_sensing,sensing_inside,active_sensing_ms=9"},
        {Job::restore,
         "load_err_message=3,load_err_times=2,lose_reply_message=5,delay_reply_message=7,"
         "delay_reply_ms=30"},
        // A reply that never comes: memput's counted wait ends the restore.
        {Job::restore, "lose_reply_message=4,lose_reply_byte=0"},
        {Job::restore,
         "to_synth_change=0.0005,from_synth_loss=0.002,from_synth_duplicate=0.002,noise_seed=9"},
        {Job::setup_patches, ""},
        {Job::setup_timbres, "answer_delay_ms=0"},
        {Job::setup_patches, "active_sensing,answer_traffic=note,answer_delay_ms=3"},
        {Job::setup_timbres,
         "active_sensing,sensing_inside,active_sensing_ms=5,answer_traffic=exclusive"},
        {Job::setup_patches, "answer_change=2,answer_bad_checksum=1,dt1_busy_ms=5"},
        // Every wait for an answer runs out: the counted waits end it.
        {Job::setup_timbres, "answer_silent"},
        {Job::setup_patches,
         "to_synth_loss=0.002,to_synth_insert=0.002,from_synth_loss=0.002,"
         "from_synth_change=0.002,noise_seed=5"},
    };
    TempDir dir;
    // What memput restores: the simulator's own memory as a handshake dump.
    std::string dump;
    for (const DumpMessage& message : build_handshake_dump(SynthMemory{}, SynthSettings{}))
        dump.append(message.bytes.begin(), message.bytes.end());
    char old_cwd[4096];
    ASSERT_EQ(getcwd(old_cwd, sizeof old_cwd), old_cwd);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.job == Job::backup          ? "memgrab "
                                 : c.job == Job::restore       ? "memput "
                                 : c.job == Job::setup_patches ? "memprep demo.ptc "
                                                               : "memprep demo.tmb ") +
                     c.settings);
        // memgrab follows its panel instructions: ENTER once it waits.
        const bool backup = c.job == Job::backup;
        std::vector<std::string> files;
        write_file("BACKUP.INT", dump);
        expect_same_with_every_access(c.settings, backup, c.job == Job::restore ? " " : "", [&] {
            const int code = run_job(c.job);
            if (backup) files.push_back(read_file("BACKUP.INT"));
            return code;
        });
        if (backup) {
            ASSERT_EQ(files.size(), 2u);
            EXPECT_GT(files[0].size(), 20000u);
            EXPECT_EQ(files[0], files[1]);
        }
    }
    ASSERT_EQ(chdir(old_cwd), 0);
}

}  // namespace
