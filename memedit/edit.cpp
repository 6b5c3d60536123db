#include "memedit/edit.h"

#include "d10/params.h"
#include "d10/record_view.h"
#include "d10/selection.h"
#include "host/catalog.h"

namespace memedit {

namespace {

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
    return out;
}

void put_byte(d10::Bank& bank, std::uint32_t linear, std::uint8_t byte) {
    bank.image.write(linear, byte);
    for (d10::DataWrite& write : bank.writes)
        if (linear >= write.address && linear < write.address + write.data.size())
            write.data[linear - write.address] = byte;
}

banks::OutputKind output_of(d10::BankKind kind) {
    switch (kind) {
        case d10::BankKind::dump:
            return banks::OutputKind::dump;
        case d10::BankKind::syx:
            return banks::OutputKind::syx;
        case d10::BankKind::smf:
            return banks::OutputKind::smf;
        case d10::BankKind::timbre_set:
            return banks::OutputKind::timbre_set;
        case d10::BankKind::patch_set:
            return banks::OutputKind::patch_set;
        case d10::BankKind::text:
            return banks::OutputKind::text;
    }
    return banks::OutputKind::syx;
}

}  // namespace

std::string Change::text() const {
    return record + " " + parameter + ": " + old_value + " -> " + new_value;
}

std::optional<std::vector<Change>> apply_setting(d10::Bank& bank, const std::string& setting,
                                                 std::string& error) {
    const std::string text = trimmed(setting);
    const std::size_t space = text.find_first_of(" \t");
    const std::size_t equals = text.find('=');
    if (space == std::string::npos || equals == std::string::npos || equals < space) {
        error = host::formatted(
            host::tool_text(
                "\"%s\": a setting is RECORD NAME=VALUE ('patch:A-11 reverb type=Plate')"),
            setting.c_str());
        return std::nullopt;
    }
    const std::string what = text.substr(0, space);
    const std::string name = trimmed(text.substr(space, equals - space));
    const std::string value = trimmed(text.substr(equals + 1));
    std::string selection_error;
    const std::optional<d10::Selection> selection = d10::Selection::parse(what, selection_error);
    if (!selection) {
        error = what + ": " + selection_error;
        return std::nullopt;
    }
    const std::vector<d10::RecordRef> records = d10::held_records(bank, selection->ranges());
    if (records.empty()) {
        error = host::formatted(host::tool_text("%s: the file holds no such record whole"),
                                what.c_str());
        return std::nullopt;
    }
    // Every record is checked before any is changed.
    d10::Bank edited = bank;
    std::vector<Change> changes;
    for (const d10::RecordRef& ref : records) {
        const d10::ParameterTable& table = *d10::table_of(*ref.area);
        const std::string label = d10::record_label(*ref.area, ref.record);
        const d10::Parameter* parameter = table.find(name);
        if (parameter == nullptr) {
            error =
                host::formatted(host::tool_text("%s: no parameter \"%s\" (nearest: %s)"),
                                label.c_str(), name.c_str(), joined(table.nearest(name)).c_str());
            return std::nullopt;
        }
        d10::Bytes bytes = d10::record_bytes(edited, *ref.area, ref.record);
        const d10::Value old_value = d10::read_value(*parameter, bytes.data());
        std::string allowed;
        const auto stored = d10::parse_value(*parameter, value, bytes.data(), allowed);
        if (!stored) {
            error =
                host::formatted(host::tool_text("%s %s: \"%s\" is not allowed: %s"), label.c_str(),
                                parameter->name.c_str(), value.c_str(), allowed.c_str());
            return std::nullopt;
        }
        const std::uint32_t start =
            d10::record_address(*ref.area, static_cast<std::uint32_t>(ref.record));
        for (std::size_t i = 0; i < stored->size(); ++i) {
            bytes[parameter->offset + i] = (*stored)[i];
            put_byte(edited, start + parameter->offset + static_cast<std::uint32_t>(i),
                     (*stored)[i]);
        }
        changes.push_back({label, parameter->name, old_value.shown,
                           d10::read_value(*parameter, bytes.data()).shown});
    }
    bank = std::move(edited);
    return changes;
}

std::string rewrite_refusal(const d10::Bank& bank) {
    // Its records are another model's: the D-10/D-20's tables would read
    // them wrongly, or not find them at all.
    if (const std::string models = banks::other_models_of(bank); !models.empty())
        return host::formatted(host::tool_text("the data is for the %s, whose memory map is not "
                                               "the D-10/D-20's: memedit edits the D-10/D-20's "
                                               "records"),
                               models.c_str());
    if (bank.damaged_count > 0)
        return host::formatted(host::tool_text("offset %zu: a damaged message; a rewrite would "
                                               "drop it (memconv --force converts the rest)"),
                               bank.damaged.front());
    if (!bank.passed_over.empty())
        return host::formatted(
            host::tool_text("offset %zu: a message without D-10 data; a rewrite would drop it"),
            bank.passed_over.front());
    return "";
}

banks::Conversion rewrite(const d10::Bank& bank, const std::string& path) {
    // Made again from its writes, so that the messages are written anew
    // from the edited bytes rather than kept as they were.
    const d10::Bank edited =
        d10::bank_of_writes(d10::BankKind::text, bank.writes, bank.device, bank.set);
    banks::Request request;
    request.output = bank.kind == d10::BankKind::text
                         ? banks::output_kind_of_name(path).value_or(banks::OutputKind::text)
                         : output_of(bank.kind);
    return banks::convert(edited, request);
}

}  // namespace memedit
