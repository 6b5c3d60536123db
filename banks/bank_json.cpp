#include "banks/bank_json.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "d10/bank_text.h"
#include "d10/params.h"
#include "host/catalog.h"
#include "host/console.h"
#include "host/files.h"

namespace banks {

using host::data_text;
using host::encode_text;
using host::formatted;
using host::read_whole_file;
using host::tool_text;

Json record_json(const d10::RecordView& view) {
    Json out = {{"record", view.label},
                {"area", d10::record_word(*view.area)},
                {"number", d10::record_number_text(*view.area, view.record)},
                {"address", d10::seven_bit_text(view.address)}};
    if (!view.name.empty()) out["name"] = view.name;
    Json& parameters = out["parameters"] = Json::array();
    for (const d10::ParameterLine& line : view.lines) {
        Json parameter = {{"name", line.parameter->name},
                          {"value", line.value.shown},
                          {"stored", line.value.stored}};
        if (!line.value.note.empty()) parameter["note"] = line.value.note;
        if (!line.mark.empty()) parameter["mark"] = line.mark;
        parameter["in_range"] = line.value.in_range;
        parameters.push_back(std::move(parameter));
    }
    return out;
}

namespace {

std::string hex_bytes(const d10::Bytes& bytes) {
    std::string out;
    for (std::uint8_t byte : bytes) {
        char text[4];
        std::snprintf(text, sizeof text, "%02X", byte);
        out += (out.empty() ? "" : " ") + std::string(text);
    }
    return out;
}

}  // namespace

Json bank_json(const d10::Bank& bank) {
    Json out = {{"format", "D-10 bank"}};
    if (bank.device) out["device"] = hex_bytes({*bank.device}) + "H";
    if (bank.set)
        out["set"] = {
            {"kind", bank.set->kind == d10::SET_KIND_TIMBRE ? "timbre" : "patch"},
            {"name", data_text(d10::set_name_text(*bank.set), host::ConsoleEncoding::UTF8)}};
    Json& sections = out["sections"] = Json::array();
    for (const d10::BankSection& section : d10::bank_sections(bank)) {
        if (section.area == nullptr) {
            sections.push_back(
                {{"bytes", d10::seven_bit_text(section.start)}, {"data", hex_bytes(section.raw)}});
            continue;
        }
        const d10::RecordView view = d10::view_record(bank, *section.area, section.record);
        Json record = {{"record", view.label}};
        if (!view.name.empty()) record["name"] = view.name;
        Json& parameters = record["parameters"] = Json::object();
        for (const d10::ParameterLine& line : view.lines)
            parameters[line.parameter->name] = line.value.shown;
        const auto padding = d10::record_padding(bank, *section.area, section.record);
        if (!padding.empty()) {
            Json& bytes = record["padding"] = Json::array();
            for (const auto& byte : padding) bytes.push_back(byte ? Json(*byte) : Json(nullptr));
        }
        sections.push_back(std::move(record));
    }
    return out;
}

namespace {

// A text form made from JSON, with where each of its lines came from.
struct JsonText {
    std::string text;
    std::vector<std::string> origins;  // by line, from line 1
    void line(const std::string& content, const std::string& origin) {
        text += content + "\n";
        origins.push_back(origin);
    }
};

// A string value, or nullopt for another type or one with a line break.
std::optional<std::string> string_of(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    const std::string text = value.get<std::string>();
    if (text.find_first_of("\r\n") != std::string::npos) return std::nullopt;
    return text;
}

std::string padding_error(const std::string& where) {
    return formatted(tool_text("%s, \"padding\": an array of bytes and nulls"), where.c_str());
}

bool make_text(const Json& bank, JsonText& out, std::string& error) {
    if (!bank.is_object() || bank.value("format", "") != "D-10 bank") {
        error = tool_text("not the JSON of a bank: an object with \"format\": \"D-10 bank\"");
        return false;
    }
    out.line(std::string(d10::BANK_TEXT_FIRST_LINE), tool_text("the JSON"));
    if (bank.contains("device")) {
        const auto device = string_of(bank["device"]);
        if (!device) {
            error = tool_text("\"device\": a string such as \"10H\"");
            return false;
        }
        out.line("device = " + *device, "\"device\"");
    }
    if (bank.contains("set")) {
        const Json& set = bank["set"];
        const auto kind =
            set.is_object() && set.contains("kind") ? string_of(set["kind"]) : std::nullopt;
        const auto name =
            set.is_object() && set.contains("name") ? string_of(set["name"]) : std::nullopt;
        if (!kind || !name) {
            error = tool_text("\"set\": an object with \"kind\" and \"name\"");
            return false;
        }
        out.line("set kind = " + *kind, "\"set\" \"kind\"");
        out.line(
            "set name = " + d10::quoted_text(encode_text(*name, host::ConsoleEncoding::SHIFT_JIS)),
            "\"set\" \"name\"");
    }
    if (!bank.contains("sections") || !bank["sections"].is_array()) {
        error = tool_text("\"sections\": an array");
        return false;
    }
    const Json& sections = bank["sections"];
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const Json& section = sections[i];
        std::string where = "sections[" + std::to_string(i) + "]";
        if (section.is_object() && section.contains("bytes")) {
            const auto address = string_of(section["bytes"]);
            const auto data = section.contains("data") ? string_of(section["data"]) : std::nullopt;
            if (!address || !data) {
                error =
                    formatted(tool_text("%s: \"bytes\" and \"data\", strings of hexadecimal bytes"),
                              where.c_str());
                return false;
            }
            out.line("[bytes " + *address + "]", where + " \"bytes\"");
            out.line(*data, where + " \"data\"");
            continue;
        }
        const auto record = section.is_object() && section.contains("record")
                                ? string_of(section["record"])
                                : std::nullopt;
        if (!record || !section.contains("parameters") || !section["parameters"].is_object()) {
            error = formatted(
                tool_text(
                    "%s: a record (\"record\", \"parameters\") or bytes (\"bytes\", \"data\")"),
                where.c_str());
            return false;
        }
        where += " (" + *record + ")";
        out.line("[" + *record + "]", where + " \"record\"");
        for (const auto& [name, value] : section["parameters"].items()) {
            const auto text = string_of(value);
            if (!text || name.find_first_of("=\r\n") != std::string::npos) {
                error = formatted(tool_text("%s, \"%s\": a string, as memlist --record shows it"),
                                  where.c_str(), name.c_str());
                return false;
            }
            out.line(name + " = " + *text, where + ", \"" + name + "\"");
        }
        if (section.contains("padding")) {
            std::string padding = "padding =";
            if (!section["padding"].is_array()) {
                error = padding_error(where);
                return false;
            }
            for (const Json& byte : section["padding"]) {
                if (byte.is_null()) {
                    padding += " -";
                } else if (byte.is_number_unsigned()) {
                    padding += " " + std::to_string(byte.get<unsigned>());
                } else {
                    error = padding_error(where);
                    return false;
                }
            }
            out.line(padding, where + ", \"padding\"");
        }
    }
    return true;
}

}  // namespace

std::optional<d10::Bank> read_bank_json(const std::string& json, std::string& error) {
    const Json bank = Json::parse(json, nullptr, false);
    if (bank.is_discarded()) {
        error = tool_text("not JSON");
        return std::nullopt;
    }
    JsonText text;
    if (!make_text(bank, text, error)) return std::nullopt;
    d10::BankTextError failure;
    std::optional<d10::BankText> read = d10::parse_bank_text(text.text, failure);
    if (!read) {
        // The made text's line stands for the JSON's place.
        const std::size_t line = failure.line;
        error = line >= 1 && line <= text.origins.size()
                    ? formatted(tool_text("%s: %s"), text.origins[line - 1].c_str(),
                                failure.what.c_str())
                    : d10::bank_text_error_text(failure);
        return std::nullopt;
    }
    return d10::bank_of_writes(d10::BankKind::text, std::move(read->writes), read->device,
                               std::move(read->set));
}

namespace {
bool is_json_name(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    std::string extension = dot == std::string::npos ? "" : path.substr(dot);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".json";
}
}  // namespace

std::optional<d10::Bank> load_any_bank(const std::string& path, std::string& error) {
    if (!is_json_name(path)) return d10::load_bank(path, error, read_whole_file);
    d10::Bytes file;
    if (!d10::read_bank_file(path, file, error, read_whole_file)) return std::nullopt;
    return read_bank_json(std::string(file.begin(), file.end()), error);
}

bool load_checked_any_bank(const std::string& path, d10::CheckedBank& source, std::string& error) {
    if (!is_json_name(path)) return d10::load_checked_bank(path, source, error, read_whole_file);
    std::optional<d10::Bank> bank = load_any_bank(path, error);
    return bank && d10::check_bank(std::move(*bank), source, error);
}

}  // namespace banks
