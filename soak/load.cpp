// The soak of memload, two loads by turns: the factory memory as a .syx
// written into a synthesizer whose every byte differs from it (odd seeds),
// and a part of it (eight patches and eight tones, by --only) into a
// synthesizer that already holds all but three of those records and
// differs from the file everywhere else (even seeds): there a DT1 whose
// address the cable damaged stores over a record already equal, or
// outside the part. Whatever the cable does, a record memload reports as
// verified must be in the synthesizer's memory, and a load reported as a
// success must have left everything outside the part as it was.
#include <optional>
#include <string>
#include <vector>

#include "d10/checked_bank.h"
#include "d10/records.h"
#include "d10/selection.h"
#include "memload/memload.h"
#include "memread/memread.h"
#include "soak/soak.h"
#include "synth/memory.h"

using namespace synth;
using namespace soak;

namespace {

const char* const PART = "patches:A-11..A-18,tones:i01-i08";

bool partial(int seed) {
    return seed % 2 == 0;
}

// The factory memory as a .syx, as memread writes it.
Bytes syx_of(const SynthMemory& memory) {
    return memread::syx_file_bytes(memory, d10::DEFAULT_DEVICE);
}

d10::Selection part() {
    std::string error;
    return *d10::Selection::parse(PART, error);
}

// Before a partial load: the file's bytes in the part but for patch A-11,
// A-12 and tone i01, every other byte unlike the file's.
SynthMemory before_partial_load() {
    const SynthMemory factory;
    SynthMemory memory = scrambled_memory();
    const d10::Selection selection = part();
    const std::uint32_t changed[] = {d10::record_address(d10::PATCH_MEMORY, 0),
                                     d10::record_address(d10::PATCH_MEMORY, 1),
                                     d10::record_address(d10::TONE_MEMORY, 0)};
    for (const d10::Area& area : d10::d10_memory_areas)
        for (std::uint32_t at = area.start; at < area.end(); ++at) {
            if (!selection.contains(at)) continue;
            const std::uint32_t record = d10::record_address(area, (at - area.start) / area.stride);
            bool kept_unlike = false;
            for (std::uint32_t start : changed) kept_unlike = kept_unlike || start == record;
            if (!kept_unlike) memory.write(at, factory.read(at));
        }
    return memory;
}

// The memory a load must leave: the file's bytes where it writes, the
// memory before everywhere else.
SynthMemory expected_memory(const SynthMemory& before, const d10::CheckedBank& bank,
                            const std::vector<memload::Record>& records) {
    SynthMemory expected = before;
    for (const memload::Record& record : records)
        for (const midi::Span& piece : record.pieces)
            for (std::uint32_t at = piece.start; at < piece.end(); ++at)
                expected.write(at, bank.bank.image.read(at));
    return expected;
}

// What is wrong with the result: records reported verified that the
// memory does not hold, and after a reported success, a byte outside the
// file's records that the load changed. Empty when nothing is.
std::string wrong_result(const SoakRun& run) {
    d10::CheckedBank bank;
    std::string error;
    if (!d10::load_checked_bank(run.dir + "/bank.syx", bank, error)) return "bank.syx: " + error;
    const bool part_only = !read_bytes(run.dir + "/part").empty();
    const std::optional<d10::Selection> selection =
        part_only ? std::optional<d10::Selection>(part()) : std::nullopt;
    const std::vector<memload::Record> records =
        memload::plan_records(bank, selection ? &*selection : nullptr);
    int wrong = 0;
    std::string first;
    for (const memload::Record& record : records) {
        if (memload::named_as_not_verified(run.screen, bank, record)) continue;
        bool held = true;
        for (const midi::Span& piece : record.pieces)
            for (std::uint32_t at = piece.start; at < piece.end(); ++at)
                held = held && run.memory.read(at) == bank.bank.image.read(at);
        if (held) continue;
        if (wrong++ == 0) first = memload::record_text(bank, record);
    }
    if (wrong > 0)
        return std::to_string(wrong) + " records reported verified are not in memory, the first " +
               first;
    if (!part_only || run.exit_code != 0) return "";
    const SynthMemory expected = expected_memory(before_partial_load(), bank, records);
    for (const d10::Area& area : d10::d10_memory_areas)
        for (std::uint32_t record = 0; record < area.record_count; ++record) {
            const std::uint32_t start = d10::record_address(area, record);
            for (std::uint32_t at = start; at < start + area.record_bytes; ++at)
                if (run.memory.read(at) != expected.read(at))
                    return "reported a success, and " + d10::area_record_label(area, record) +
                           ", which the part does not write, changed at " + d10::seven_bit_text(at);
        }
    return "";
}

Verdict judge(const SoakRun& run, int, std::string& why) {
    const bool total = contains(run.screen, "Wrote and verified ");
    // The first record never verified, or what the part does not write
    // could not be read first: nothing is reported verified.
    if (run.exit_code == 1 && !total &&
        (contains(run.screen, "tone memory i01 \"") ||
         contains(run.screen, ", which the file does not write: no two valid answers agreed")))
        return Verdict::failure_reported;
    // Three data requests in a row without a valid answer end the load, said
    // on standard error with what the synthesizer now holds.
    if (run.exit_code == 1 && !total &&
        contains(run.errors, "memload: the synthesizer stopped answering: ") &&
        contains(run.errors, "it now holds part of "))
        return Verdict::failure_reported;
    if ((run.exit_code == 0 && total && !contains(run.screen, " not verified.")) ||
        (run.exit_code == 1 && total && contains(run.screen, " not verified."))) {
        why = wrong_result(run);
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
        [](const std::string& dir, int seed) {
            const SynthMemory factory;
            write_bytes(dir + "/bank.syx", syx_of(factory));
            if (!partial(seed)) {
                write_bytes(dir + "/expected.syx", syx_of(factory));
                return scrambled_memory();
            }
            write_bytes(dir + "/part", Bytes{1});
            const SynthMemory before = before_partial_load();
            d10::CheckedBank bank;
            std::string error;
            if (!d10::load_checked_bank(dir + "/bank.syx", bank, error)) return before;
            const d10::Selection selection = part();
            write_bytes(
                dir + "/expected.syx",
                syx_of(expected_memory(before, bank, memload::plan_records(bank, &selection))));
            return before;
        },
        [](int seed) {
            if (partial(seed)) return std::vector<std::string>{"--only", PART, "bank.syx"};
            return std::vector<std::string>{"bank.syx"};
        },
        memload::memload_main,
        judge,
        // The read-back sees any damage to a record: none is excused.
        [](const SoakRun&) { return false; },
        // memcomp of the whole memory the load must leave.
        "expected.syx",
        [](const SoakRun& run) { return !wrong_result(run).empty(); },
    };
    return soak_main(argc, argv, job);
}
