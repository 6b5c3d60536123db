// mkset: makes a memprep set file (.tmb or .ptc) from a plain text
// description. docs/set-files.md describes both formats.
//
//   mkset SOURCE OUTPUT
//
// The text holds a set name and records, each opened by a keyword and made
// of hex bytes, repeated bytes and quoted text:
//
//   set    "Ensemble Layers"      (the name in UTF-8 or Shift-JIS, 27 bytes
//                                  of Shift-JIS at most, as the file holds it)
//   timbre 02 00 18 32 02 02 01 00
//   tone   "Soft Pad  " 0A 0A 00 00   # and 242 bytes more, on any number of lines
//
// Every record is checked for its size and for bytes of 00 to 7F, so that
// memprep never meets a file error in a set made here.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "d10/memory_map.h"
#include "d10/set_file.h"
#include "host/catalog.h"
#include "host/command_line.h"
#include "host/console.h"

using namespace host;

namespace {

const char* const HELP = host::translatable(
    "Usage: mkset SOURCE OUTPUT\n"
    "Makes a memprep set file (OUTPUT ending in .tmb or .ptc) from its text\n"
    "description SOURCE; docs/set-files.md in the documentation directory\n"
    "(/usr/share/doc/d10mem from the package) describes both.\n"
    "\n"
    "  -h, --help   show this help\n"
    "  --version    show the version\n"
    "\n"
    "The set's name may be written in UTF-8 or in Shift-JIS; the file holds it in\n"
    "Shift-JIS (27 bytes at most). Every record is checked for its size and its bytes\n"
    "(00 to 7F), so that memprep never meets a file error in a set made here.\n"
    "\n");

constexpr std::size_t SET_NAME_SIZE = d10::SET_NAME_BYTES;
constexpr std::size_t RECORD_COUNT_LIMIT = d10::SET_MAX_RECORDS;  // timbre and patch memory's slots
constexpr std::size_t TONE_COUNT_LIMIT = d10::SET_MAX_TONES;      // tone memory's slots

struct Record {
    std::string keyword;
    int line = 0;
    std::vector<std::uint8_t> bytes;
};

struct SetDescription {
    std::string name;
    bool named = false;
    std::vector<Record> records;  // in the order of the text
};

class SourceError : public std::runtime_error {
  public:
    SourceError(int line, const std::string& what)
        : std::runtime_error(std::to_string(line) + ": " + what) {}
};

bool is_hex(const std::string& text) {
    if (text.empty() || text.size() > 2) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// "7F" or "00*12": one byte, or one byte repeated.
void take_bytes(const std::string& item, int line, std::vector<std::uint8_t>& out) {
    const std::size_t star = item.find('*');
    const std::string hex = item.substr(0, star);
    if (!is_hex(hex))
        throw SourceError(line, formatted(tool_text("not a hex byte: \"%s\""), item.c_str()));
    const unsigned value = static_cast<unsigned>(std::stoul(hex, nullptr, 16));
    if (value > 0x7F)
        throw SourceError(line, formatted(tool_text("byte %s is above 7F"), hex.c_str()));
    std::size_t times = 1;
    if (star != std::string::npos) {
        const std::string count = item.substr(star + 1);
        if (count.empty() || count.size() > 3 ||
            count.find_first_not_of("0123456789") != std::string::npos)
            throw SourceError(line, formatted(tool_text("not a repetition: \"%s\""), item.c_str()));
        times = std::stoul(count);
    }
    out.insert(out.end(), times, static_cast<std::uint8_t>(value));
}

// The text between the quotes, from `pos` on the opening quote; `pos` is
// left behind the closing one.
std::string take_text(const std::string& text, std::size_t& pos, int line) {
    std::string result;
    for (++pos; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c == '"') {
            ++pos;
            return result;
        }
        if (c == '\\' && pos + 1 < text.size()) c = text[++pos];
        // Bytes from 80H on are a name's characters, checked where the
        // text is used.
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7F)
            throw SourceError(line, tool_text("text may hold no control characters"));
        result += c;
    }
    throw SourceError(line, tool_text("text without its closing quote"));
}

std::size_t count_of(const std::string& text, char c) {
    std::size_t count = 0;
    for (char byte : text) count += byte == c;
    return count;
}

// The set's name as the file holds it: Shift-JIS. Text that is UTF-8 (as
// most editors write it) is turned into Shift-JIS; other text is taken as
// Shift-JIS already. Either way every character must have its Shift-JIS
// form: a name that memprep would show with "?" is refused.
std::string shift_jis_name(const std::string& text, int line) {
    bool ascii = true;
    for (char byte : text) ascii = ascii && static_cast<unsigned char>(byte) < 0x80;
    if (ascii) return text;
    const std::string as_shift_jis = encode_text(text, ConsoleEncoding::SHIFT_JIS);
    // Valid UTF-8 whose every character has a code page 932 form comes
    // back unchanged.
    if (data_text(as_shift_jis, ConsoleEncoding::UTF8) == text) return as_shift_jis;
    // Shift-JIS: each byte or pair reads as a character ("?" only where
    // the text has one).
    if (count_of(data_text(text, ConsoleEncoding::UTF8), '?') == count_of(text, '?')) return text;
    throw SourceError(line, tool_text("set name is neither UTF-8 nor Shift-JIS, or holds a "
                                      "character that Shift-JIS lacks"));
}

SetDescription parse(std::istream& in) {
    SetDescription set;
    std::string text;
    int line = 0;
    Record* current = nullptr;
    bool taking_name = false;
    while (std::getline(in, text)) {
        ++line;
        std::size_t pos = 0;
        while (pos < text.size()) {
            const char c = text[pos];
            if (c == '#') break;
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++pos;
                continue;
            }
            if (c == '"') {
                const std::string value = take_text(text, pos, line);
                if (taking_name) {
                    set.name = shift_jis_name(value, line);
                    if (set.name.size() > SET_NAME_SIZE)
                        throw SourceError(line,
                                          tool_text("set name longer than 27 bytes of Shift-JIS"));
                    taking_name = false;
                } else if (current != nullptr) {
                    for (char byte : value)
                        if (static_cast<unsigned char>(byte) > 0x7E)
                            throw SourceError(
                                line,
                                tool_text("a record's text holds printable ASCII characters only"));
                    current->bytes.insert(current->bytes.end(), value.begin(), value.end());
                } else {
                    throw SourceError(line, tool_text("text outside a record"));
                }
                continue;
            }
            std::size_t end = pos;
            while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) &&
                   text[end] != '#' && text[end] != '"')
                ++end;
            const std::string word = text.substr(pos, end - pos);
            pos = end;
            if (taking_name) throw SourceError(line, tool_text("set wants a quoted name"));
            if (word == "set") {
                if (set.named) throw SourceError(line, tool_text("a second set name"));
                set.named = true;
                taking_name = true;
                current = nullptr;
            } else if (word == "timbre" || word == "patch" || word == "tone") {
                set.records.push_back({word, line, {}});
                current = &set.records.back();
            } else if (current != nullptr) {
                take_bytes(word, line, current->bytes);
            } else {
                throw SourceError(line,
                                  formatted(tool_text("\"%s\" outside a record"), word.c_str()));
            }
        }
    }
    if (taking_name) throw SourceError(line, tool_text("set wants a quoted name"));
    if (!set.named) throw SourceError(line, tool_text("no set name"));
    return set;
}

bool ends_with_letters(const std::string& path, const std::string& lower) {
    if (path.size() < lower.size()) return false;
    for (std::size_t i = 0; i < lower.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - lower.size() + i])) !=
            lower[i])
            return false;
    return true;
}

// The set file as the library writes it: name, counts, the table that
// memprep skips (zeros), the timbre or patch records, then the tones.
d10::Bytes build(const SetDescription& set, const std::string& record_keyword) {
    d10::SetFile file;
    file.kind = record_keyword == "timbre" ? d10::SET_KIND_TIMBRE : d10::SET_KIND_PATCH;
    const std::size_t record_size = d10::set_record_bytes(file.kind);
    bool tones_begun = false;
    for (const Record& record : set.records) {
        const bool is_tone = record.keyword == "tone";
        if (!is_tone && record.keyword != record_keyword)
            throw SourceError(record.line, record_keyword == "timbre"
                                               ? tool_text("a patch record in a timbre set")
                                               : tool_text("a timbre record in a patch set"));
        if (!is_tone && tones_begun)
            throw SourceError(record.line, tool_text("records come before the tones"));
        tones_begun = tones_begun || is_tone;
        const std::size_t size = is_tone ? d10::TONE_RECORD_BYTES : record_size;
        if (record.bytes.size() != size)
            throw SourceError(record.line,
                              formatted(tool_text("%s record of %zu bytes, not %zu"),
                                        record.keyword.c_str(), record.bytes.size(), size));
        (is_tone ? file.tones : file.records).push_back(record.bytes);
        if (file.records.size() > RECORD_COUNT_LIMIT)
            throw SourceError(
                record.line,
                tool_text("more than 128 records: timbre and patch memory hold 128 each"));
        if (file.tones.size() > TONE_COUNT_LIMIT)
            throw SourceError(record.line, tool_text("more than 64 tones: tone memory holds 64"));
    }
    std::copy(set.name.begin(), set.name.end(), file.name.begin());
    return d10::write_set_file(file);
}

}  // namespace

int main(int argc, char** argv) {
    host::choose_tool_language();
    argc = take_standard_options("mkset", argc, argv,
                                 tool_text(HELP) + exit_codes_help(EXIT_ROWS_FILES));
    if (argc != 3)
        refuse_command_line("mkset", argc < 3 ? tool_text("SOURCE and OUTPUT wanted")
                                              : tool_text("more than SOURCE and OUTPUT named"));
    const std::string source = argv[1];
    const std::string output = argv[2];
    std::string record_keyword;
    if (ends_with_letters(output, ".tmb"))
        record_keyword = "timbre";
    else if (ends_with_letters(output, ".ptc"))
        record_keyword = "patch";
    else {
        std::fprintf(stderr, tool_text("mkset: \"%s\": a set file's name ends in .tmb or .ptc\n"),
                     output.c_str());
        return 1;
    }

    // The reason of a failed open or read is the system's (a directory
    // opens and then fails to read).
    errno = 0;
    std::ifstream in(source);
    std::stringstream text;
    if (in) text << in.rdbuf();
    if (!in || errno != 0) {
        std::fprintf(stderr, tool_text("mkset: cannot read \"%s\": %s\n"), source.c_str(),
                     std::strerror(errno != 0 ? errno : EIO));
        return 1;
    }
    d10::Bytes file;
    try {
        file = build(parse(text), record_keyword);
    } catch (const SourceError& error) {
        std::fprintf(stderr, "mkset: %s:%s\n", source.c_str(), error.what());
        return 1;
    }
    errno = 0;
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, tool_text("mkset: cannot write \"%s\": %s\n"), output.c_str(),
                     std::strerror(errno != 0 ? errno : EIO));
        return 1;
    }
    return 0;
}
