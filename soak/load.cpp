// The soak of memload: the factory memory as a .syx written into a
// synthesizer whose every byte differs from it. Whatever the cable does, a
// record memload reports as verified must be in the synthesizer's memory.
#include <string>
#include <vector>

#include "d10/checked_bank.h"
#include "d10/records.h"
#include "memload/memload.h"
#include "memread/memread.h"
#include "soak/soak.h"
#include "synth/memory.h"

using namespace synth;
using namespace soak;

namespace {

// The factory memory as a .syx, as memread writes it.
Bytes factory_syx() {
    return memread::syx_file_bytes(SynthMemory(), d10::DEFAULT_DEVICE);
}

// The records reported verified that the memory does not hold; empty when
// there are none.
std::string verified_but_not_in_memory(const SoakRun& run) {
    d10::CheckedBank bank;
    std::string error;
    if (!d10::load_checked_bank(run.dir + "/bank.syx", bank, error)) return "bank.syx: " + error;
    int wrong = 0;
    std::string first;
    for (const memload::Record& record : memload::plan_records(bank, nullptr)) {
        if (memload::named_as_not_verified(run.screen, bank, record)) continue;
        bool held = true;
        for (const midi::Span& piece : record.pieces)
            for (std::uint32_t at = piece.start; at < piece.end(); ++at)
                held = held && run.memory.read(at) == bank.bank.image.read(at);
        if (held) continue;
        if (wrong++ == 0) first = memload::record_text(bank, record);
    }
    if (wrong == 0) return "";
    return std::to_string(wrong) + " records reported verified are not in memory, the first " +
           first;
}

Verdict judge(const SoakRun& run, int, std::string& why) {
    const bool total = contains(run.screen, "Wrote and verified ");
    // The first record never verified: nothing is reported verified.
    if (run.exit_code == 1 && !total && contains(run.screen, "tone memory i01 \""))
        return Verdict::failure_reported;
    if ((run.exit_code == 0 && total && !contains(run.screen, " not verified.")) ||
        (run.exit_code == 1 && total && contains(run.screen, " not verified."))) {
        why = verified_but_not_in_memory(run);
        if (!why.empty()) return Verdict::silent_corruption;
        return run.exit_code == 0 ? Verdict::success : Verdict::failure_reported;
    }
    return unexplained(run, why);
}

}  // namespace

int main(int argc, char** argv) {
    const SoakJob job = {
        "load",
        "memload",
        false,
        [](const std::string& dir, int) {
            write_bytes(dir + "/bank.syx", factory_syx());
            return scrambled_memory();
        },
        [](int) { return std::vector<std::string>{"bank.syx"}; },
        memload::memload_main,
        judge,
        // The read-back sees any damage to a record: none is excused.
        [](const SoakRun&) { return false; },
        "bank.syx",
        [](const SoakRun& run) { return !verified_but_not_in_memory(run).empty(); },
    };
    return soak_main(argc, argv, job);
}
