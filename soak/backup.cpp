// The soak of memgrab: backups of the simulated D-10's factory memory.
#include "memgrab/memgrab.h"
#include "soak/soak.h"

using namespace synth;
using namespace memgrab;
using namespace soak;

namespace {

Verdict judge(const SoakRun& run, int, std::string& why) {
    if (run.end == SoakRun::End::waiting) return Verdict::left_waiting;
    if (run.exit_code == 0 && contains(run.screen, "ブロックを入力しました")) {
        why = check_backup(read_bytes(run.dir + "/BACKUP.INT"), SynthMemory(), run.screen);
        return why.empty() ? Verdict::success : Verdict::silent_corruption;
    }
    if (run.exit_code == 1 && contains(run.screen, "File error")) return Verdict::failure_reported;
    return unexplained(run, why);
}

}  // namespace

int main(int argc, char** argv) {
    const SoakJob job = {
        "backup",
        "memgrab",
        true,
        [](const std::string&, int) { return SynthMemory(); },
        [](int) { return std::vector<std::string>{"backup"}; },
        [](int argc, char** argv) { return memgrab_main(argc, argv); },
        judge,
        [](const SoakRun& run) {
            return blind_damage_in_dump(read_bytes(run.dir + "/BACKUP.INT"), SynthMemory());
        },
        "BACKUP.INT",
        [](const SoakRun& run) {
            return record_damage_in_dump(read_bytes(run.dir + "/BACKUP.INT"), SynthMemory());
        },
    };
    return soak_main(argc, argv, job);
}
