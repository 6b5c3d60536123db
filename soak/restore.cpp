// The soak of memput: restores of a backup of the factory memory into a
// synthesizer whose every byte differs from it.
#include "d10/dump_file.h"
#include "memput/memput.h"
#include "soak/soak.h"
#include "synth/memory.h"

using namespace synth;
using namespace memput;
using namespace soak;

namespace {

// The dump file of the factory memory, as memgrab saves it.
Bytes clean_dump() {
    return d10::handshake_dump(SynthMemory(), d10::DEFAULT_DEVICE);
}

// An exit code of 0 is not enough: the screen must also end with the line of the last block, or
// the run is unexplained.
Verdict judge(const SoakRun& run, int, std::string& why) {
    if (run.exit_code == 1 && contains(run.screen, "ＭＩＤＩ送信エラー"))
        return Verdict::failure_reported;
    const std::string last_block = "\tSend block no.   92\n";
    // The length test keeps the unsigned subtraction from wrapping on a short screen.
    const bool complete = run.screen.size() >= last_block.size() &&
                          run.screen.compare(run.screen.size() - last_block.size(),
                                             last_block.size(), last_block) == 0;
    if (run.exit_code == 0 && complete) {
        // scrambled_memory() gives the same bytes at each call, so this equals the memory the run
        // started from.
        why = check_restore(run.memory, scrambled_memory(), clean_dump());
        return why.empty() ? Verdict::success : Verdict::silent_corruption;
    }
    return unexplained(run, why);
}

}  // namespace

int main(int argc, char** argv) {
    const SoakJob job = {
        "restore",
        "memput",
        false,
        [](const std::string& dir, int) {
            // Must be in the run's directory before memput starts there; the job names it without
            // its extension.
            write_bytes(dir + "/RESTORE.INT", clean_dump());
            return scrambled_memory();
        },
        [](int) { return std::vector<std::string>{"restore"}; },
        [](int argc, char** argv) { return memput_main(argc, argv); },
        judge,
        [](const SoakRun& run) { return blind_damage(run.to_synth_sent, run.to_synth_arrived); },
        "RESTORE.INT",
        [](const SoakRun& run) {
            return record_damage_in_restore(run.memory, scrambled_memory(), clean_dump());
        },
    };
    return soak_main(argc, argv, job);
}
