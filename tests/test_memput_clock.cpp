// The virtual clock passes in one step over the status reads that find
// nothing to do; a restore must not tell: the same bytes at the same times
// as with every read made on its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "memput/memput.h"
#include "support/one_by_one.h"
#include "support/run_program.h"
#include "synth/dump.h"

using namespace midi;
using namespace host;
using namespace synth;
using namespace simstack;
using namespace memput;

namespace {

TEST(MemputClock, ARestoreIsTheSameWithEveryStatusReadMadeOnItsOwn) {
    const char* settings[] = {
        "",
        "active_sensing,reply_delay_ms=0",
        "active_sensing,sensing_inside,active_sensing_ms=9",
        ("load_err_message=3,load_err_times=2,lose_reply_message=5,delay_reply_message=7,"
         "delay_reply_ms=30"),
        // A reply that never comes: memput's counted wait ends the restore.
        "lose_reply_message=4,lose_reply_byte=0",
        "to_synth_change=0.0005,from_synth_loss=0.002,from_synth_duplicate=0.002,noise_seed=9",
    };
    TempDir dir;
    std::string dump;
    for (const DumpMessage& message : build_handshake_dump(SynthMemory{}, SynthSettings{}))
        dump.append(message.bytes.begin(), message.bytes.end());
    write_file(dir.file("BACKUP.INT"), dump);
    char old_cwd[4096];
    ASSERT_EQ(getcwd(old_cwd, sizeof old_cwd), old_cwd);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    for (const char* setting : settings) {
        SCOPED_TRACE(setting);
        expect_same_with_every_access(setting, false, " ", [] {
            char program[] = "memput", name[] = "backup";
            char* argv[] = {program, name, nullptr};
            return memput_main(2, argv);
        });
    }
    ASSERT_EQ(chdir(old_cwd), 0);
}

}  // namespace
