#include "d10/checked_bank.h"

#include <algorithm>

#include "d10/dump_rules.h"
#include "d10/model.h"
#include "d10/model_map.h"
#include "d10/wording.h"

namespace d10 {

namespace {

// The records a dump's DAT messages touch, and what its WSD announces.
void take_dump_frame(const d10::Bank& bank, CheckedBank& source) {
    bool wsd = false;
    std::uint32_t announced = 0, held = 0;
    for (const d10::FramedMessage& framed : bank.messages) {
        d10::Message message;
        if (d10::parse_message(framed.bytes.data(), framed.bytes.size(), message) !=
                d10::ParseError::none ||
            !message.roland_16h() || !message.checksum_ok)
            continue;
        if (message.command == d10::WSD && !wsd) {
            wsd = true;
            announced = message.size;
            source.whole_dump = message.address == d10::handshake_dump_runs[0].start &&
                                message.size == d10::handshake_dump_bytes();
        }
        if (message.command != d10::DAT) continue;
        held += static_cast<std::uint32_t>(message.data.size());
        // Record by record, not byte by byte: a dump holds 22 KB.
        const std::uint32_t end = message.address + static_cast<std::uint32_t>(message.data.size());
        for (std::uint32_t at = message.address; at < end;) {
            const d10::Area* area = bank.image.area_of(at);
            if (area == nullptr) {
                ++at;
                continue;
            }
            const std::uint32_t record = (at - area->start) / area->stride;
            source.touched_records.insert(d10::record_address(*area, record));
            at = d10::record_address(*area, record + 1);
        }
    }
    if (wsd && announced != held)
        source.frame_note =
            sentence("the WSD announces %u bytes, the DAT messages hold %u", announced, held);
}

}  // namespace

bool CheckedBank::compared_position(const d10::Area& area, std::uint32_t linear) const {
    const std::uint32_t in_record = (linear - area.start) % area.stride;
    // A tone's padding is never compared.
    if (in_record >= area.record_bytes) return false;
    return !(patch_set && area.kind == d10::RecordKind::patch &&
             in_record == area.record_bytes - 1);
}

bool CheckedBank::compared(const d10::Area& area, std::uint32_t linear) const {
    return bank.image.present(linear) && compared_position(area, linear);
}

bool CheckedBank::missing(const d10::Area& area, std::uint32_t linear) const {
    if (!dump || bank.image.present(linear) || !compared_position(area, linear)) return false;
    return stands_for_record(area, (linear - area.start) / area.stride);
}

bool CheckedBank::stands_for_record(const d10::Area& area, std::uint32_t record) const {
    if (!dump) return false;
    const std::uint32_t start = d10::record_address(area, record);
    if (whole_dump && d10::in_handshake_dump(start)) return true;
    return touched_records.count(start) != 0;
}

bool load_checked_bank(const std::string& path, CheckedBank& source, std::string& error,
                       FileReader reader) {
    Bytes file;
    return read_bank_file(path, file, error, reader) &&
           check_bank_file(path, std::move(file), source, error);
}

bool check_bank_file(const std::string& path, Bytes file, CheckedBank& source, std::string& error) {
    std::optional<d10::Bank> bank = d10::read_bank(file, path, error);
    if (!bank) return false;
    // A dump file stands for what memput sends of it: what memput refuses
    // is refused with its reason, and nothing behind the EOD counts.
    if (bank->kind == d10::BankKind::dump) {
        DumpRules rules;
        for (std::size_t i = 0;
             i < file.size() && rules.take(file[i]) == DumpRules::Verdict::reading; ++i) {
        }
        if (rules.end_of_file() != DumpRules::Verdict::whole) {
            error = sentence("%s (memput refuses the file)", rules.why().c_str());
            return false;
        }
        if (rules.end() < file.size()) {
            file.resize(rules.end());
            bank = d10::read_bank(file, path, error);
            if (!bank) return false;
        }
    }
    return check_bank(std::move(*bank), source, error);
}

bool check_bank(Bank bank_read, CheckedBank& source, std::string& error) {
    std::optional<Bank> bank = std::move(bank_read);
    // Bytes between messages and other makers' messages are passed over,
    // as memput passes them over; a damaged message refuses the file.
    if (bank->damaged_count > 0) {
        const std::size_t offset = bank->damaged.front();
        const auto problem =
            std::find_if(bank->problems.begin(), bank->problems.end(),
                         [offset](const d10::StreamProblem& p) { return p.offset == offset; });
        error = sentence("byte %zu: %s", offset,
                         problem != bank->problems.end() ? problem->what.c_str()
                                                         : translated("a damaged message"));
        return false;
    }
    // Roland's own factory file for the D-5/D-10/D-20 writes blocks the
    // D-10 has no memory for: those are left out; anything else outside the
    // map is another model's.
    bool display = false, d5_blocks = false;
    for (const d10::DataWrite& outside : bank->outside) {
        if (d10::in_d10_family_extra_area(outside.address)) {
            source.not_compared_bytes += static_cast<std::uint32_t>(outside.data.size());
            const std::string key = d10::find_model_area(Model::d10, outside.address)->area.key;
            (key == "display" ? display : d5_blocks) = true;
            continue;
        }
        // The model it may be for, when its data fits one (or several).
        const std::string address = d10::seven_bit_text(outside.address);
        if (bank->model.count() == 0)
            error = sentence(
                "byte %zu: data for %s, outside the D-10/D-20's memory (a bank for another model?)",
                outside.offset, address.c_str());
        else
            error = sentence(
                "byte %zu: data for %s, outside the D-10/D-20's memory (a bank for %s?)",
                outside.offset, address.c_str(), translated(d10::model_text(bank->model).c_str()));
        return false;
    }
    if (display || d5_blocks)
        source.not_compared_areas = display && d5_blocks
                                        ? translated("the D-5's blocks at 0D 00 00, the display")
                                    : display ? translated("the display")
                                              : translated("the D-5's blocks at 0D 00 00");
    if (bank->writes.empty()) {
        error = translated("no data of the synthesizer's memory in the file");
        return false;
    }
    // The MT-32 writes the D-10's own addresses with other records (its
    // timbres at 08 00 00, its patches at 05 00 00): only its system area of
    // 23 bytes tells its bank apart, which would otherwise go in with valid
    // checksums and land as nonsense.
    if (bank->model.count() > 0 && !bank->model.fits_model(d10::Model::d10)) {
        const auto telltale =
            std::find_if(bank->writes.begin(), bank->writes.end(), [](const d10::DataWrite& write) {
                return write.address >= d10::SYSTEM_AREA.start &&
                       write.address < d10::SYSTEM_AREA.end();
            });
        error = sentence("byte %zu: the data is for the %s, not the D-10/D-20 (%s)",
                         (telltale != bank->writes.end() ? *telltale : bank->writes.front()).offset,
                         d10::fitting_models_text(bank->model).c_str(),
                         bank->model.reasons[static_cast<int>(d10::Model::d10)].c_str());
        return false;
    }
    source.patch_set = bank->kind == d10::BankKind::patch_set;
    source.dump = bank->kind == d10::BankKind::dump;
    if (source.dump) take_dump_frame(*bank, source);
    source.bank = std::move(*bank);
    // Data only where nothing is compared (a tone's padding, the display,
    // the D-5's blocks) proves nothing: "Equal" on 0 bytes would be false.
    bool any_compared = false;
    for (const d10::Area& area : d10::memory_areas)
        for (std::uint32_t at = area.start; at < area.end() && !any_compared; ++at)
            any_compared = source.compared(area, at) || source.missing(area, at);
    if (!any_compared) {
        error = translated(
            "no data that is compared in the file (a tone's padding, the display and the "
            "D-5's blocks are not compared)");
        return false;
    }
    return true;
}

}  // namespace d10
