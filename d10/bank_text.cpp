#include "d10/bank_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "d10/params.h"
#include "d10/record_view.h"
#include "d10/records.h"
#include "d10/wording.h"

namespace d10 {

namespace {

constexpr std::size_t RAW_BYTES_PER_LINE = 16;

std::string hex_byte(std::uint8_t byte) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

// A record's heading: "[patch A-11 "Hyper Ensemble"]", "[system]".
std::string heading(const Area& area, int record, const std::string& quoted_name) {
    std::string text = "[" + record_word(area);
    if (area.record_count > 1) text += " " + record_number_text(area, record);
    if (!quoted_name.empty()) {
        // The name without the spaces that pad it.
        std::string name = quoted_name.substr(0, quoted_name.size() - 1);
        while (name.size() > 1 && name.back() == ' ') name.pop_back();
        text += " " + name + "\"";
    }
    return text + "]";
}

// Which records with a table the bank holds whole, found once for every
// address asked about (a whole bank's text asks for each of 40,000 bytes).
class WholeRecords {
  public:
    explicit WholeRecords(const Bank& bank) {
        for (const Area& area : memory_areas) {
            std::vector<bool>& whole = whole_[&area];
            if (table_of(area) == nullptr) continue;
            whole.resize(area.record_count);
            for (std::uint32_t n = 0; n < area.record_count; ++n)
                whole[n] = bank.holds(record_address(area, n), area.record_bytes);
        }
    }
    // The whole record that holds the address (its padding too), as its
    // area and number; nullptr when there is none.
    const Area* at(std::uint32_t linear, int& record) const {
        const Area* area = find_area(linear);
        if (area == nullptr) return nullptr;
        const std::vector<bool>& whole = whole_.at(area);
        const std::uint32_t n = (linear - area->start) / area->stride;
        if (n >= whole.size() || !whole[n]) return nullptr;
        record = static_cast<int>(n);
        return area;
    }

  private:
    std::map<const Area*, std::vector<bool>> whole_;
};

void write_record(const Bank& bank, const Area& area, int record, std::string& out) {
    const RecordView view = view_record(bank, area, record);
    std::string name;
    for (const ParameterLine& line : view.lines)
        if (line.parameter->shown == Shown::name) name = line.value.shown;
    out += "\n" + heading(area, record, name) + "\n";
    int partial = 0;
    for (const ParameterLine& line : view.lines) {
        if (line.parameter->partial != partial) {
            partial = line.parameter->partial;
            out += "# " + view.partials[static_cast<std::size_t>(partial - 1)] + "\n";
        }
        out += line.parameter->name + " = " + line.value.shown;
        std::string comment = line.value.note;
        if (!line.mark.empty()) comment += (comment.empty() ? "" : "; ") + line.mark;
        if (!comment.empty()) out += "  # " + comment;
        out += "\n";
    }
    const std::vector<std::optional<std::uint8_t>> padding = record_padding(bank, area, record);
    if (std::any_of(padding.begin(), padding.end(),
                    [](const auto& byte) { return byte.has_value(); })) {
        out += "padding =";
        for (const auto& byte : padding)
            out += " " + (byte ? std::to_string(*byte) : std::string("-"));
        out += "\n";
    }
}

}  // namespace

std::vector<std::optional<std::uint8_t>> record_padding(const Bank& bank, const Area& area,
                                                        int record) {
    std::vector<std::optional<std::uint8_t>> padding;
    const std::uint32_t start =
        record_address(area, static_cast<std::uint32_t>(record)) + area.record_bytes;
    for (std::uint32_t at = start; at < start + area.stride - area.record_bytes; ++at)
        padding.push_back(bank.image.present(at) ? std::optional<std::uint8_t>(bank.image.read(at))
                                                 : std::nullopt);
    return padding;
}

std::vector<BankSection> bank_sections(const Bank& bank) {
    // Bytes outside every whole record, by address, and their runs.
    const WholeRecords whole(bank);
    std::map<std::uint32_t, std::uint8_t> raw;
    for (const Area& area : memory_areas)
        for (std::uint32_t at = area.start; at < area.end(); ++at) {
            int record = 0;
            if (bank.image.present(at) && whole.at(at, record) == nullptr)
                raw[at] = bank.image.read(at);
        }
    for (const DataWrite& write : bank.outside)
        for (std::size_t i = 0; i < write.data.size(); ++i)
            raw[write.address + static_cast<std::uint32_t>(i)] = write.data[i];
    std::map<std::uint32_t, std::uint32_t> runs;  // start -> end
    for (auto it = raw.begin(); it != raw.end();) {
        const std::uint32_t start = it->first;
        std::uint32_t end = start;
        while (it != raw.end() && it->first == end) ++end, ++it;
        runs[start] = end;
    }

    // Each record and run once, where a write first touched it.
    std::vector<BankSection> units;
    std::map<std::uint32_t, bool> seen;
    for (const DataWrite& write : bank.writes)
        for (std::size_t i = 0; i < write.data.size();) {
            const std::uint32_t at = write.address + static_cast<std::uint32_t>(i);
            int record = 0;
            if (const Area* area = whole.at(at, record)) {
                const std::uint32_t start =
                    record_address(*area, static_cast<std::uint32_t>(record));
                if (!seen[start]) units.push_back({area, record, start, {}});
                seen[start] = true;
                // On past the record's bytes (and its padding) at once.
                i += start + area->stride - at;
                continue;
            }
            ++i;
            auto run = runs.upper_bound(at);
            if (run == runs.begin()) continue;
            --run;
            if (at >= run->second) continue;
            if (!seen[run->first]) {
                Bytes bytes;
                for (std::uint32_t k = run->first; k < run->second; ++k) bytes.push_back(raw[k]);
                units.push_back({nullptr, 0, run->first, std::move(bytes)});
            }
            seen[run->first] = true;
            // On past the run's bytes this write holds.
            i = std::max<std::size_t>(i, run->second - write.address);
        }

    return units;
}

std::string bank_text(const Bank& bank) {
    std::string out = std::string(BANK_TEXT_FIRST_LINE) +
                      " (memconv): one parameter a line, NAME = VALUE; '#' begins a comment.\n";
    if (bank.device) out += "device = " + hex_byte(*bank.device) + "H\n";
    if (bank.set) {
        out += std::string("set kind = ") +
               (bank.set->kind == SET_KIND_TIMBRE ? "timbre" : "patch") + "\n";
        out += "set name = " + quoted_text(set_name_text(*bank.set)) + "\n";
    }

    for (const BankSection& unit : bank_sections(bank)) {
        if (unit.area != nullptr) {
            write_record(bank, *unit.area, unit.record, out);
            continue;
        }
        out += "\n[bytes " + seven_bit_text(unit.start) + "]\n";
        for (std::size_t i = 0; i < unit.raw.size(); ++i)
            out += hex_byte(unit.raw[i]) +
                   (i % RAW_BYTES_PER_LINE == RAW_BYTES_PER_LINE - 1 || i + 1 == unit.raw.size()
                        ? "\n"
                        : " ");
    }
    return out;
}

namespace {

struct Line {
    std::size_t number;  // from 1
    std::size_t offset;  // of its start in the file
    std::string_view text;
};

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The text before a comment: a '#' at the start or after a space, outside
// quotes.
std::string_view without_comment(std::string_view text) {
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && quoted) {
            ++i;
        } else if (text[i] == '"') {
            quoted = !quoted;
        } else if (text[i] == '#' && !quoted &&
                   (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t')) {
            // Not the sharp of a note name (C#4).
            return text.substr(0, i);
        }
    }
    return text;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The area and record a heading's words name: "patch A-11", "system",
// "tone-temporary 2".
const Area* record_of_heading(const std::string& word, const std::string& number, int& record) {
    for (const Area& area : memory_areas) {
        if (table_of(area) == nullptr || record_word(area) != word) continue;
        if (area.record_count == 1) {
            record = 0;
            return number.empty() ? &area : nullptr;
        }
        // Each area's numbers as the text form writes them, made once: a
        // whole bank's text has 400 headings.
        static const auto numbers = [] {
            std::map<const Area*, std::map<std::string, int>> out;
            for (const Area& each : memory_areas)
                for (std::uint32_t n = 0; n < each.record_count; ++n)
                    out[&each].emplace(lower(record_number_text(each, static_cast<int>(n))),
                                       static_cast<int>(n));
            return out;
        }();
        const std::map<std::string, int>& of_area = numbers.at(&area);
        if (const auto found = of_area.find(lower(number)); found != of_area.end()) {
            record = found->second;
            return &area;
        }
        if (const std::optional<int> n = parse_panel_number(area.kind, number); n) {
            record = *n;
            return &area;
        }
        return nullptr;
    }
    return nullptr;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
    return out;
}

struct Section {
    Line heading{};
    const Area* area = nullptr;  // nullptr: [bytes ...]
    int record = 0;
    std::uint32_t start = 0;
    std::optional<std::string> heading_name;
    std::size_t heading_name_column = 0;
    // A record's lines by parameter: the line and the value's column.
    // By the parameter's place in its table; a line number 0 for none yet.
    std::vector<std::pair<Line, std::size_t>> values;
    std::optional<std::pair<Line, std::size_t>> padding;
    Bytes raw;  // a [bytes] section's
};

bool given(const Section& section, const ParameterTable& table, const Parameter& parameter) {
    const std::size_t index = static_cast<std::size_t>(&parameter - &table.parameters[0]);
    return index < section.values.size() && section.values[index].first.number != 0;
}

}  // namespace

std::optional<BankText> parse_bank_text(std::string_view text, BankTextError& error) {
    // A byte order mark is passed over: line 1 begins behind it.
    const std::size_t first = text.substr(0, UTF8_BOM.size()) == UTF8_BOM ? UTF8_BOM.size() : 0;
    BankText result;
    std::vector<Section> sections;
    std::map<std::uint32_t, std::size_t> record_lines;  // record start -> heading line
    auto fail = [&](const Line& line, std::size_t column, const std::string& what) {
        error = {line.number, column, what};
        return std::nullopt;
    };
    std::optional<std::string> set_kind, set_name;
    // Line by line as they come, none kept but those a section holds: a
    // file of nothing but line feeds takes no memory for them.
    for (std::size_t start = first, number = 1; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view content = text.substr(start, end - start);
        if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
        const Line line{number, start, content};
        start = end + 1;
        const std::string_view body = trimmed(without_comment(line.text));
        if (body.empty()) continue;
        const std::size_t indent = static_cast<std::size_t>(body.data() - line.text.data()) + 1;
        if (body.front() == '[') {
            if (body.back() != ']')
                return fail(line, indent + body.size(), translated("a heading ends with ']'"));
            std::string_view inside = trimmed(body.substr(1, body.size() - 2));
            Section section;
            section.heading = line;
            // A quoted name at the end.
            const std::size_t quote = inside.find('"');
            if (quote != std::string_view::npos) {
                section.heading_name_column = indent + 1 + quote;
                section.heading_name = unquoted_text(trimmed(inside.substr(quote)));
                if (!section.heading_name)
                    return fail(
                        line, section.heading_name_column,
                        translated("a name in quotes, with \\\" \\\\ and \\xHH as escapes"));
                inside = trimmed(inside.substr(0, quote));
            }
            const std::size_t space = inside.find(' ');
            const std::string word = lower(inside.substr(0, space));
            const std::string number =
                space == std::string_view::npos ? "" : std::string(trimmed(inside.substr(space)));
            if (word == "bytes") {
                unsigned high = 0, middle = 0, low = 0;
                char extra = 0;
                if (std::sscanf(number.c_str(), "%2x %2x %2x %c", &high, &middle, &low, &extra) !=
                        3 ||
                    high > 0x7F || middle > 0x7F || low > 0x7F)
                    return fail(line, indent + 1 + word.size(),
                                translated("an address of three hexadecimal bytes 00-7F: "
                                           "[bytes 0D 00 00]"));
                section.start = (high << 14) | (middle << 7) | low;
            } else {
                section.area = record_of_heading(word, number, section.record);
                if (section.area == nullptr)
                    return fail(line, indent,
                                sentence("no record \"%s\": [system], [timbre A-11], [patch "
                                         "B-88], [tone i05], [rhythm 36], [patch-temporary], "
                                         "[tone-temporary 1], [timbre-temporary R], "
                                         "[rhythm-temporary 36] or [bytes 0D 00 00]",
                                         std::string(inside).c_str()));
                section.start =
                    record_address(*section.area, static_cast<std::uint32_t>(section.record));
                const auto [it, fresh] = record_lines.emplace(section.start, line.number);
                if (!fresh)
                    return fail(
                        line, indent,
                        sentence("%s is already at line %zu",
                                 record_label(*section.area, section.record).c_str(), it->second));
            }
            sections.push_back(std::move(section));
            continue;
        }
        if (!sections.empty() && sections.back().area == nullptr) {
            // Hexadecimal bytes of a [bytes] section.
            std::size_t i = 0;
            while (i < body.size()) {
                if (body[i] == ' ' || body[i] == '\t') {
                    ++i;
                    continue;
                }
                const std::size_t column = indent + i;
                std::size_t end = i;
                while (end < body.size() && body[end] != ' ' && body[end] != '\t') ++end;
                const std::string token(body.substr(i, end - i));
                unsigned value = 0;
                char extra = 0;
                if (token.size() != 2 || std::sscanf(token.c_str(), "%2x%c", &value, &extra) != 1 ||
                    value > 0x7F)
                    return fail(line, column, translated("a byte in hexadecimal, 00 to 7F"));
                if (sections.back().start + sections.back().raw.size() >= ADDRESS_SPACE)
                    return fail(line, column,
                                translated("a byte past 7F 7F 7F, the last address: the "
                                           "section ends before it"));
                sections.back().raw.push_back(static_cast<std::uint8_t>(value));
                i = end;
            }
            continue;
        }
        const std::size_t equals = body.find('=');
        if (equals == std::string_view::npos)
            return fail(line, indent,
                        translated("a line NAME = VALUE, a heading [...] or a comment (#)"));
        const std::string name(trimmed(body.substr(0, equals)));
        const std::string_view value = trimmed(body.substr(equals + 1));
        const std::size_t value_column =
            value.empty() ? indent + equals + 1
                          : static_cast<std::size_t>(value.data() - line.text.data()) + 1;
        if (sections.empty()) {
            const std::string key = lower(name);
            if (key == "device") {
                unsigned device = 0;
                char h = 0, extra = 0;
                const std::string v(value);
                if (std::sscanf(v.c_str(), "%2x%c%c", &device, &h, &extra) != 2 ||
                    (h != 'H' && h != 'h') || device > 0x7F)
                    return fail(line, value_column, translated("a device ID 00H to 7FH"));
                result.device = static_cast<std::uint8_t>(device);
            } else if (key == "set kind") {
                if (lower(value) != "patch" && lower(value) != "timbre")
                    return fail(line, value_column, translated("patch or timbre"));
                set_kind = lower(value);
            } else if (key == "set name") {
                set_name = unquoted_text(value);
                if (!set_name || set_name->size() > SET_NAME_BYTES)
                    return fail(line, value_column,
                                sentence("a name in quotes of at most %zu bytes", SET_NAME_BYTES));
            } else {
                return fail(line, indent,
                            translated("before the first heading: device, set kind or set name"));
            }
            continue;
        }
        Section& section = sections.back();
        const ParameterTable& table = *table_of(*section.area);
        if (lower(name) == "padding" && section.area->stride > section.area->record_bytes) {
            if (section.padding)
                return fail(line, indent,
                            sentence("%s is already at line %zu", "padding",
                                     section.padding->first.number));
            section.padding = std::make_pair(line, value_column);
            continue;
        }
        const Parameter* parameter = table.find(name);
        if (parameter == nullptr)
            return fail(line, indent,
                        sentence("no parameter \"%s\" in a %s (nearest: %s)", name.c_str(),
                                 table.word, joined(table.nearest(name)).c_str()));
        if (section.values.empty()) section.values.resize(table.parameters.size());
        auto& value_line =
            section.values[static_cast<std::size_t>(parameter - &table.parameters[0])];
        if (value_line.first.number != 0)
            return fail(line, indent,
                        sentence("%s is already at line %zu", parameter->name.c_str(),
                                 value_line.first.number));
        value_line = std::make_pair(line, value_column);
    }
    if (set_kind || set_name) {
        SetFile set;
        set.kind = set_kind && *set_kind == "timbre" ? SET_KIND_TIMBRE : SET_KIND_PATCH;
        if (set_name) std::copy(set_name->begin(), set_name->end(), set.name.begin());
        result.set = set;
    }

    for (Section& section : sections) {
        const std::size_t offset = section.heading.offset;
        if (section.area == nullptr) {
            if (section.raw.empty())
                return fail(section.heading, 1,
                            translated("a [bytes] section holds at least one byte"));
            result.writes.push_back({offset, section.start, section.raw});
            continue;
        }
        const ParameterTable& table = *table_of(*section.area);
        std::vector<std::string> missing;
        for (const Parameter& parameter : table.parameters)
            if (!given(section, table, parameter)) missing.push_back(parameter.name);
        if (!missing.empty()) {
            if (missing.size() > 5) {
                missing.resize(5);
                missing.push_back("...");
            }
            return fail(section.heading, 1,
                        sentence("%s lacks %s", record_label(*section.area, section.record).c_str(),
                                 joined(missing).c_str()));
        }
        Bytes record(section.area->record_bytes, 0);
        // In the table's order: a PCM wave is read after the byte that
        // chooses its bank.
        for (const Parameter& parameter : table.parameters) {
            const auto& [line, column] =
                section.values[static_cast<std::size_t>(&parameter - &table.parameters[0])];
            const std::string_view value = trimmed(without_comment(line.text.substr(column - 1)));
            std::string allowed;
            const auto bytes = parse_value(parameter, value, record.data(), allowed);
            if (!bytes)
                return fail(line, column,
                            sentence("%s cannot be \"%s\": %s", parameter.name.c_str(),
                                     std::string(value).c_str(), allowed.c_str()));
            std::copy(bytes->begin(), bytes->end(), record.begin() + parameter.offset);
        }
        if (section.heading_name) {
            const Parameter* name = nullptr;
            for (const Parameter& parameter : table.parameters)
                if (parameter.shown == Shown::name) name = &parameter;
            std::string held(record.begin() + name->offset,
                             record.begin() + name->offset + name->size);
            while (!held.empty() && held.back() == ' ') held.pop_back();
            std::string wanted = *section.heading_name;
            while (!wanted.empty() && wanted.back() == ' ') wanted.pop_back();
            if (held != wanted)
                return fail(section.heading, section.heading_name_column,
                            sentence("the heading names \"%s\", the name line \"%s\": change "
                                     "both, or leave the name out of the heading",
                                     wanted.c_str(), held.c_str()));
        }
        result.writes.push_back({offset, section.start, record});
        if (section.padding) {
            const auto& [line, column] = *section.padding;
            const std::string_view value = trimmed(without_comment(line.text.substr(column - 1)));
            const std::uint32_t count = section.area->stride - section.area->record_bytes;
            std::vector<std::optional<std::uint8_t>> padding;
            std::size_t i = 0;
            while (i < value.size()) {
                if (value[i] == ' ') {
                    ++i;
                    continue;
                }
                std::size_t end = std::min(value.find(' ', i), value.size());
                const std::string token(value.substr(i, end - i));
                if (token == "-") {
                    padding.push_back(std::nullopt);
                } else {
                    char extra = 0;
                    unsigned byte = 0;
                    if (std::sscanf(token.c_str(), "%3u%c", &byte, &extra) != 1 || byte > 127)
                        return fail(line, column + i, translated("a byte 0 to 127, or - for none"));
                    padding.push_back(static_cast<std::uint8_t>(byte));
                }
                i = end;
            }
            if (padding.size() != count)
                return fail(line, column,
                            sentence("padding is %u bytes (0 to 127, - for none)", count));
            const std::uint32_t base = section.start + section.area->record_bytes;
            for (std::uint32_t k = 0; k < count; ++k) {
                if (!padding[k]) continue;
                DataWrite& last = result.writes.back();
                if (last.address + last.data.size() == base + k)
                    last.data.push_back(*padding[k]);
                else
                    result.writes.push_back({offset, base + k, Bytes{*padding[k]}});
            }
        }
    }
    // Sections that follow on in memory are one write, as one message
    // would have carried them.
    std::vector<DataWrite> joined_writes;
    for (DataWrite& write : result.writes) {
        if (!joined_writes.empty() &&
            joined_writes.back().address + joined_writes.back().data.size() == write.address) {
            joined_writes.back().data.insert(joined_writes.back().data.end(), write.data.begin(),
                                             write.data.end());
        } else {
            joined_writes.push_back(std::move(write));
        }
    }
    result.writes = std::move(joined_writes);
    return result;
}

std::string bank_text_error_text(const BankTextError& error) {
    return sentence("line %zu, column %zu: %s", error.line, error.column, error.what.c_str());
}

std::optional<BankText> parse_bank_text(std::string_view text, std::string& error) {
    BankTextError failure;
    std::optional<BankText> read = parse_bank_text(text, failure);
    if (!read) error = bank_text_error_text(failure);
    return read;
}

}  // namespace d10
