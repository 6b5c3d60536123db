/*
 * Writes a bank as JSON and reads it back, and loads banks from files of either form. Reading goes
 * in stages: a SAX reader builds the JSON value and refuses doubled keys and deep nesting,
 * make_text turns that value into the text form, and the text form's own parser checks the names
 * and values and yields the writes. The rules for values thus stay in one parser. Each made line
 * remembers its place in the JSON, so an error of that parser can be reported there; these
 * memories point into the JSON value, which has to outlive them.
 */
#include "banks/bank_json.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <unordered_map>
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

// Describes one record in full for display: each parameter is an object in an array, with its
// shown and stored values. bank_json writes a shorter form, and make_text reads that one, not
// this.
Json record_json(const d10::RecordView& view) {
    Json out = {{"record", view.label},
                {"area", d10::record_word(*view.area)},
                {"number", d10::record_number_text(*view.area, view.record)},
                {"address", d10::seven_bit_text(view.address)}};
    if (!view.name.empty()) out["name"] = view.name;
    // The name has to be set before this reference is taken. Json keeps an object's members in a
    // vector, so a later insert into out could move them and leave the reference dangling.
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

// The bytes 0x10 and 0x7F give \"10 7F\"; no bytes give an empty string. The buffer needs three
// characters, two digits and the end mark.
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
    // The device byte as it is stored, so 0x10 becomes \"10H\".
    if (bank.device) out["device"] = hex_bytes({*bank.device}) + "H";
    if (bank.set)
        out["set"] = {
            {"kind", bank.set->kind == d10::SET_KIND_TIMBRE ? "timbre" : "patch"},
            {"name", data_text(d10::set_name_text(*bank.set), host::ConsoleEncoding::UTF8)}};
    // Taken after device and set are in place, because a new key in out could move the array this
    // refers to.
    Json& sections = out["sections"] = Json::array();
    for (const d10::BankSection& section : d10::bank_sections(bank)) {
        // Bytes that belong to no record are written raw, with their start address.
        if (section.area == nullptr) {
            sections.push_back(
                {{"bytes", d10::seven_bit_text(section.start)}, {"data", hex_bytes(section.raw)}});
            continue;
        }
        const d10::RecordView view = d10::view_record(bank, *section.area, section.record);
        Json record = {{"record", view.label}};
        if (!view.name.empty()) record["name"] = view.name;
        // Here the parameters are an object keyed by name, so the names within one record have to
        // differ. Adding the padding further down may move this object, which is why the reference
        // is not used after the loop.
        Json& parameters = record["parameters"] = Json::object();
        for (const d10::ParameterLine& line : view.lines)
            parameters[line.parameter->name] = line.value.shown;
        // A byte the bank does not hold becomes null, so that reading the JSON back can tell it
        // from a byte of 0.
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

// A text form made from JSON, with where each of its lines came from: a
// place ("sections[3] (patch A-11)", "\"device\"") and behind it a key of
// the JSON or a fixed text. Put together only for the line an error names:
// a whole bank's text has 30,000 lines.
struct JsonText {
    struct Origin {
        std::size_t place;
        // Borrowed, not copied: it points at the key inside the JSON value, which has to stay
        // alive and unchanged as long as this text is used.
        const std::string* key;  // the JSON's own key, or nullptr
        const char* after;       // else this behind the place
    };
    std::string text;
    std::vector<std::string> places;
    std::vector<Origin> origins;  // by line, from line 1
    // Opens a place for the lines that follow. It must be called before the first line, since each
    // line refers to the last place in the list.
    void place(std::string where) { places.push_back(std::move(where)); }
    // Adds exactly one line and one origin, which is what lets a line number find its origin. The
    // content must therefore hold no line break.
    void line(const std::string& content, const char* after = "") {
        text += content;
        text += '\n';
        origins.push_back({places.size() - 1, nullptr, after});
    }
    // Keeps the address of key, so a temporary must not be passed.
    void line(const std::string& content, const std::string& key) {
        text += content;
        text += '\n';
        origins.push_back({places.size() - 1, &key, ""});
    }
    // Lines count from 1 and the caller checks the range. A key gives the place, a comma and the
    // key in quotes, as in sections[3] (patch A-11), \"Level\"; without one the fixed text follows
    // the place.
    std::string origin(std::size_t line) const {
        const Origin& origin = origins[line - 1];
        return places[origin.place] + (origin.key ? ", \"" + *origin.key + "\"" : origin.after);
    }
};

// A string value, or nullopt for another type or one with a line break.
std::optional<std::string> string_of(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    const std::string text = value.get<std::string>();
    // A break inside a value would add a line to the text form: the value could bring in lines of
    // its own, and the origins behind it would be off by one.
    if (text.find_first_of("\r\n") != std::string::npos) return std::nullopt;
    return text;
}

std::string padding_error(const std::string& where) {
    return formatted(tool_text("%s, \"padding\": an array of bytes and nulls"), where.c_str());
}

// Checks the shape of the JSON only: which keys are there and of what type. Whether a device, a
// record or a value makes sense is left to parse_bank_text. It stops at the first error and leaves
// out half filled.
bool make_text(const Json& bank, JsonText& out, std::string& error) {
    // The test for an object comes first because value() throws on anything else.
    if (!bank.is_object() || bank.value("format", "") != "D-10 bank") {
        error = tool_text("not the JSON of a bank: an object with \"format\": \"D-10 bank\"");
        return false;
    }
    out.place(tool_text("the JSON"));
    out.line(std::string(d10::BANK_TEXT_FIRST_LINE));
    if (bank.contains("device")) {
        const auto device = string_of(bank["device"]);
        if (!device) {
            error = tool_text("\"device\": a string such as \"10H\"");
            return false;
        }
        out.place("\"device\"");
        out.line("device = " + *device);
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
        out.place("\"set\"");
        out.line("set kind = " + *kind, " \"kind\"");
        // JSON text is UTF-8 while the set's name is Shift-JIS bytes, so it is converted back
        // before it is quoted. bank_json does the reverse.
        out.line(
            "set name = " + d10::quoted_text(encode_text(*name, host::ConsoleEncoding::SHIFT_JIS)),
            " \"name\"");
    }
    if (!bank.contains("sections") || !bank["sections"].is_array()) {
        error = tool_text("\"sections\": an array");
        return false;
    }
    const Json& sections = bank["sections"];
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const Json& section = sections[i];
        std::string where = "sections[" + std::to_string(i) + "]";
        // A section with \"bytes\" is read as raw data even if it also has a \"record\".
        if (section.is_object() && section.contains("bytes")) {
            const auto address = string_of(section["bytes"]);
            const auto data = section.contains("data") ? string_of(section["data"]) : std::nullopt;
            if (!address || !data) {
                error =
                    formatted(tool_text("%s: \"bytes\" and \"data\", strings of hexadecimal bytes"),
                              where.c_str());
                return false;
            }
            out.place(where);
            out.line("[bytes " + *address + "]", " \"bytes\"");
            out.line(*data, " \"data\"");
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
        // From here on the errors name the record beside the index, which is easier to find in a
        // long file. The index counts from 0.
        out.place(where);
        out.line("[" + *record + "]", " \"record\"");
        for (const auto& [name, value] : section["parameters"].items()) {
            const auto text = string_of(value);
            // The name is followed by an equals sign on its line, so a name holding one would be
            // split at the wrong spot, and one with a line break would start a new line.
            if (!text || name.find_first_of("=\r\n") != std::string::npos) {
                error = formatted(tool_text("%s, \"%s\": a string, as memlist --record shows it"),
                                  where.c_str(), name.c_str());
                return false;
            }
            // name refers to the key in the JSON value itself, so its address can be kept.
            out.line(name + " = " + *text, name);
        }
        if (section.contains("padding")) {
            // The array [0, null, 5] becomes the line \"padding = 0 - 5\".
            std::string padding = "padding =";
            if (!section["padding"].is_array()) {
                error = padding_error(where);
                return false;
            }
            for (const Json& byte : section["padding"]) {
                if (byte.is_null()) {
                    padding += " -";
                } else if (byte.is_number_unsigned()) {
                    // Negative numbers and fractions are not unsigned numbers to the JSON library,
                    // so they end in the error below.
                    padding += " " + std::to_string(byte.get<unsigned>());
                } else {
                    error = padding_error(where);
                    return false;
                }
            }
            out.line(padding, ", \"padding\"");
        }
    }
    return true;
}

}  // namespace

namespace {

// Where a byte of the text lies, as the text form says it: line and column
// from 1, a column counted in bytes. A byte order mark is no column.
struct Place {
    std::size_t line, column;
};
Place place_of(const std::string& text, std::size_t offset) {
    offset = std::min(offset, text.size());
    const std::string_view bom = d10::UTF8_BOM;
    std::size_t line = 1, line_start = text.compare(0, bom.size(), bom) == 0 ? bom.size() : 0;
    for (std::size_t i = 0; i < offset; ++i)
        if (text[i] == '\n') ++line, line_start = i + 1;
    return {line, offset >= line_start ? offset - line_start + 1 : 1};
}
std::string place_text(const std::string& text, std::size_t offset, const std::string& what) {
    const Place place = place_of(text, offset);
    return formatted(tool_text("line %zu, column %zu: %s"), place.line, place.column, what.c_str());
}

// The text, read through a pointer whose place the reader below can see:
// nlohmann's parser reads it one byte after another.
class TrackedBytes {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;
    // Copies share the same seen pointer, so it does not matter which copy the parser advances.
    TrackedBytes(const char* at, const char** seen) : at_(at), seen_(seen) {}
    reference operator*() const { return *at_; }
    // Stores the position after the step, so the shared pointer stands one behind the last byte
    // read. The reader subtracts 1 for that reason.
    TrackedBytes& operator++() {
        *seen_ = ++at_;
        return *this;
    }
    TrackedBytes operator++(int) {
        TrackedBytes before = *this;
        ++*this;
        return before;
    }
    // Compares positions alone, which is what the parser needs to find the end.
    bool operator==(const TrackedBytes& other) const { return at_ == other.at_; }
    bool operator!=(const TrackedBytes& other) const { return at_ != other.at_; }

  private:
    const char* at_;
    const char** seen_;
};

// Builds the value as nlohmann's own reader does, but refuses what that
// takes in silence: a key twice in one object (the last would win, a second
// "sections" replacing the whole bank) and a nesting deeper than any bank's,
// whose values would take memory far beyond the file's size. Each refusal
// and each syntax error says its line and column.
class BankJsonReader {
  public:
    // Keeps a reference to the text, which has to outlive the reader.
    explicit BankJsonReader(const std::string& text) : text_(text), seen_(text.data()) {}
    // The address of a member: the reader must stay where it is while iterators made with it are
    // in use.
    const char** seen() { return &seen_; }
    Json& value() { return root_; }
    const std::string& error() const { return error_; }

    // The parser calls these as it meets each value. Returning true lets it go on and false ends
    // the parse; the scalar handlers have nothing to refuse.
    bool null() { return add(Json(nullptr)); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
    bool number_float(Json::number_float_t value, const std::string&) { return add(Json(value)); }
    bool string(std::string& value) { return add(Json(std::move(value))); }
    bool binary(Json::binary_t& value) { return add(Json(std::move(value))); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    // The parser calls this before it reads the colon, so the last byte read is still the key's
    // closing quote.
    bool key(std::string& name) {
        // The key's opening quote: back from its closing one, the last
        // byte read.
        std::size_t quote = static_cast<std::size_t>(seen_ - text_.data()) - 1;
        // Walks back to a quote that is not escaped. An even number of backslashes before it, 0
        // included, means they escape each other; an odd number means the quote is part of the
        // key. In \"a\\\"b\" the middle quote has one before it and is passed over.
        while (quote > 0) {
            --quote;
            std::size_t escapes = 0;
            while (quote >= escapes + 1 && text_[quote - escapes - 1] == '\\') ++escapes;
            if (text_[quote] == '"' && escapes % 2 == 0) break;
        }
        Open& object = open_.back();
        // emplace leaves an existing entry alone, so it->second is the offset of the first use,
        // which the error names. The names arrive with their escapes resolved, so two spellings of
        // one key count as the same.
        const auto [it, fresh] = object.keys.emplace(name, quote);
        if (!fresh) {
            error_ = place_text(
                text_, quote,
                formatted(tool_text("%s is already at line %zu"), ("\"" + name + "\"").c_str(),
                          place_of(text_, it->second).line));
            return false;
        }
        // Moved only now, after the key list has taken its copy. It waits here for the value that
        // follows.
        key_ = std::move(name);
        return true;
    }
    // The library counts the position from 1 and the text from 0, hence the step back; 0 is kept
    // from wrapping around. The library's own message is replaced by a short one with line and
    // column.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception&) {
        error_ = place_text(text_, position == 0 ? 0 : position - 1, tool_text("not JSON"));
        return false;
    }

  private:
    // One entry for each object or array not yet closed, the innermost last. For an array the key
    // list stays empty.
    struct Open {
        Json* value;
        std::unordered_map<std::string, std::size_t> keys;  // each key's offset
    };
    // Where a value goes: the top, the array open, or the object open under
    // the key just read. A value's address holds while it is open: only the
    // innermost open value grows.
    Json* place(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *open_.back().value;
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // Behind the object's last key, unsearched (the keys were checked
        // as they came): its own insert looks through every key, which
        // made a tone's 250 parameters cost 30,000 comparisons.
        Json::object_t& object = parent.get_ref<Json::object_t&>();
        // Takes the waiting key. Each value in an object is preceded by a call of key(), which
        // fills it again.
        object.Container::emplace_back(std::move(key_), std::move(value));
        return &object.back().second;
    }
    bool add(Json value) {
        place(std::move(value));
        return true;
    }
    bool open(Json value) {
        // Tested before the value is placed. The outermost object counts as the first level, and
        // exactly MAX_JSON_DEPTH levels are accepted.
        if (open_.size() == MAX_JSON_DEPTH) {
            error_ = place_text(
                text_, static_cast<std::size_t>(seen_ - text_.data()) - 1,
                formatted(tool_text("nested deeper than %zu, as no bank is"), MAX_JSON_DEPTH));
            return false;
        }
        // The stack may move its entries when it grows, but the pointers in them lead into root_,
        // whose values stay put.
        open_.push_back({place(std::move(value)), {}});
        return true;
    }
    // The parent becomes the last entry again, so the next value goes there.
    bool close() {
        open_.pop_back();
        return true;
    }

    const std::string& text_;
    const char* seen_;
    Json root_;
    std::vector<Open> open_;
    std::string key_;
    std::string error_;
};

}  // namespace

std::optional<d10::Bank> read_bank_json(const std::string& json, std::string& error) {
    BankJsonReader reader(json);
    // Both iterators share the reader's pointer, but the parser advances its first one only; last
    // serves for comparison.
    const TrackedBytes first(json.data(), reader.seen()),
        last(json.data() + json.size(), reader.seen());
    // Text behind the JSON value is a syntax error too, as sax_parse is strict unless told
    // otherwise.
    if (!Json::sax_parse(first, last, &reader)) {
        error = reader.error().empty() ? tool_text("not JSON") : reader.error();
        return std::nullopt;
    }
    // A reference into the reader. text keeps pointers to keys in this value, so the reader has to
    // live until the error text is made.
    const Json& bank = reader.value();
    JsonText text;
    if (!make_text(bank, text, error)) return std::nullopt;
    d10::BankTextError failure;
    std::optional<d10::BankText> read = d10::parse_bank_text(text.text, failure);
    if (!read) {
        // The made text's line stands for the JSON's place.
        const std::size_t line = failure.line;
        error =
            line >= 1 && line <= text.origins.size()
                ? formatted(tool_text("%s: %s"), text.origin(line).c_str(), failure.what.c_str())
                : d10::bank_text_error_text(failure);
        return std::nullopt;
    }
    // The bank counts as text from here on, so converting it to .syx or .mid builds its messages
    // from memory.
    return d10::bank_of_writes(d10::BankKind::text, std::move(read->writes), read->device,
                               std::move(read->set));
}

namespace {

// Follows the same rule as output_kind_of_name: the part from the last dot on, in any case.
bool is_json_name(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    std::string extension = dot == std::string::npos ? "" : path.substr(dot);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".json";
}

// A .json, or a file whose name names no other kind and whose content
// begins with '{' behind a byte order mark and blanks (a set file's name
// may begin with '{', a .syx may hold stray bytes before its messages).
bool is_json(const std::string& path, const d10::Bytes& file) {
    // The name decides before the content does. A .json is read as JSON even if its content is
    // something else, and then fails with a JSON error.
    if (is_json_name(path)) return true;
    if (d10::bank_kind_of_name(path)) return false;
    const std::string_view bom = d10::UTF8_BOM;
    std::size_t i = file.size() >= bom.size() && std::equal(bom.begin(), bom.end(), file.begin())
                        ? bom.size()
                        : 0;
    while (i < file.size() &&
           (file[i] == ' ' || file[i] == '\t' || file[i] == '\r' || file[i] == '\n'))
        ++i;
    // Only an opening brace counts, since a bank is a JSON object. An empty or blank file is not
    // taken for JSON.
    return i < file.size() && file[i] == '{';
}

}  // namespace

// The content is read once and then goes to the JSON reader or to d10::read_bank. On failure the
// step that failed has set error.
std::optional<d10::Bank> load_any_bank(const std::string& path, std::string& error) {
    d10::Bytes file;
    if (!d10::read_bank_file(path, file, error, read_whole_file)) return std::nullopt;
    if (!is_json(path, file)) return d10::read_bank(file, path, error);
    return read_bank_json(std::string(file.begin(), file.end()), error);
}

// Same choice as load_any_bank, with the result checked as well. A JSON bank is read first and
// checked afterwards, so both ways end in a CheckedBank.
bool load_checked_any_bank(const std::string& path, d10::CheckedBank& source, std::string& error) {
    d10::Bytes file;
    if (!d10::read_bank_file(path, file, error, read_whole_file)) return false;
    if (!is_json(path, file)) return d10::check_bank_file(path, std::move(file), source, error);
    std::optional<d10::Bank> bank = read_bank_json(std::string(file.begin(), file.end()), error);
    // If reading failed, error is already set and the check is skipped.
    return bank && d10::check_bank(std::move(*bank), source, error);
}

}  // namespace banks
