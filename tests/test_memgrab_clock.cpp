// The virtual clock passes in one step over the status reads that find
// nothing to do; a backup must not tell: the same bytes at the same times
// as with every read made on its own, the same screen and the same file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "memgrab/memgrab.h"
#include "support/one_by_one.h"
#include "support/run_program.h"

using namespace midi;
using namespace host;
using namespace synth;
using namespace simstack;
using namespace memgrab;

namespace {

TEST(MemgrabClock, ABackupIsTheSameWithEveryStatusReadMadeOnItsOwn) {
    const char* settings[] = {
        "",
        "active_sensing",
        // FE on its own clock lands inside messages, at odd times.
        "active_sensing,sensing_inside,active_sensing_ms=7",
        "dump_bad_checksum=3,dump_lose_f7=5,dump_inner_f0=7,dump_stray_bytes,"
        "dump_extra_message=9,dump_short_message=11",
        // The next sending due at the very step of the reply.
        "dump_gap_ms=0,auto_dump_ms=1",
        "to_synth_loss=0.001,to_synth_change=0.001,from_synth_change=0.0005,"
        "from_synth_duplicate=0.0005,from_synth_insert=0.0005,noise_seed=3",
    };
    TempDir dir;
    char old_cwd[4096];
    ASSERT_EQ(getcwd(old_cwd, sizeof old_cwd), old_cwd);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    for (const char* setting : settings) {
        SCOPED_TRACE(setting);
        std::vector<std::string> files;
        expect_same_with_every_access(setting, true, "", [&] {
            unlink("BACKUP.INT");
            char program[] = "memgrab", name[] = "backup";
            char* argv[] = {program, name, nullptr};
            const int code = memgrab_main(2, argv);
            files.push_back(read_file("BACKUP.INT"));
            return code;
        });
        ASSERT_EQ(files.size(), 2u);
        EXPECT_GT(files[0].size(), 20000u);
        EXPECT_EQ(files[0], files[1]);
    }
    ASSERT_EQ(chdir(old_cwd), 0);
}

}  // namespace
