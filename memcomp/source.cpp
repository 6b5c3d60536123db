#include "memcomp/source.h"

#include <algorithm>

#include "d10/model.h"

namespace memcomp {

namespace {

std::string at_offset(std::size_t offset, const std::string& what) {
    return "byte " + std::to_string(offset) + ": " + what;
}

}  // namespace

bool Source::compared(const d10::Area& area, std::uint32_t linear) const {
    if (!bank.image.present(linear)) return false;
    const std::uint32_t in_record = (linear - area.start) % area.stride;
    // A tone's padding is never compared.
    if (in_record >= area.record_bytes) return false;
    return !(patch_set && area.kind == d10::RecordKind::patch &&
             in_record == area.record_bytes - 1);
}

bool load_source(const std::string& path, Source& source, std::string& error) {
    std::optional<d10::Bank> bank = d10::load_bank(path, error);
    if (!bank) return false;
    // Bytes between messages and other makers' messages are passed over,
    // as memput passes them over; a damaged message refuses the file.
    if (!bank->damaged.empty()) {
        const std::size_t offset = bank->damaged.front();
        const auto problem =
            std::find_if(bank->problems.begin(), bank->problems.end(),
                         [offset](const d10::StreamProblem& p) { return p.offset == offset; });
        error =
            at_offset(offset, problem != bank->problems.end() ? problem->what
                                                              : std::string("a damaged message"));
        return false;
    }
    // Roland's own factory file for the D-5/D-10/D-20 writes blocks the
    // D-10 has no memory for: those are left out; anything else outside the
    // map is another model's.
    for (const d10::DataWrite& outside : bank->outside) {
        if (d10::in_d10_family_extra_area(outside.address)) {
            source.not_compared_bytes += static_cast<std::uint32_t>(outside.data.size());
            continue;
        }
        error = at_offset(outside.offset, "data for " + d10::seven_bit_text(outside.address) +
                                              ", outside the D-10/D-20's memory (a bank for " +
                                              d10::model_text(bank->model) + "?)");
        return false;
    }
    if (bank->writes.empty()) {
        error = "no data of the synthesizer's memory in the file";
        return false;
    }
    source.patch_set = bank->kind == d10::BankKind::patch_set;
    source.bank = std::move(*bank);
    return true;
}

}  // namespace memcomp
