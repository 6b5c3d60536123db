#include "host/console.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <vector>

#include "host/catalog.h"
#include "host/interrupt.h"
#include "host/terminal.h"

namespace host {

namespace {

struct Cp932Pair {
    std::uint16_t unicode;
    std::uint16_t code;
};

// Built in, so that the output does not depend on the iconv modules a machine
// happens to have, nor on which of the several "Shift-JIS" tables they hold.
constexpr Cp932Pair CP932_TABLE[] = {
#include "host/cp932_table.inc"
};

constexpr char UNMAPPED = '?';

std::optional<ConsoleEncoding> chosen_encoding;

bool names_utf8(const char* locale) {
    std::string lower(locale);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("utf8") != std::string::npos || lower.find("utf-8") != std::string::npos;
}

// The code point of the UTF-8 sequence at text[pos], with its length in
// bytes; nullopt for a malformed sequence (a stray continuation byte, a
// lead byte without its followers, an overlong form, a surrogate).
std::optional<char32_t> decode_utf8(const std::string& text, std::size_t pos, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    char32_t code_point = 0;
    char32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
        smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (pos + length > text.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        code_point = (code_point << 6) | (next & 0x3F);
    }
    if (code_point < smallest || code_point > 0x10FFFF) return std::nullopt;
    if (code_point >= 0xD800 && code_point <= 0xDFFF) return std::nullopt;
    return code_point;
}

void append_cp932(std::string& out, char32_t code_point) {
    const auto found = std::lower_bound(
        std::begin(CP932_TABLE), std::end(CP932_TABLE), code_point,
        [](const Cp932Pair& pair, char32_t wanted) { return pair.unicode < wanted; });
    if (found == std::end(CP932_TABLE) || found->unicode != code_point) {
        out += UNMAPPED;
    } else if (found->code < 0x100) {
        out += static_cast<char>(found->code);
    } else {
        out += static_cast<char>(found->code >> 8);
        out += static_cast<char>(found->code & 0xFF);
    }
}

void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

struct Cp932DecodePair {
    std::uint16_t code;
    std::uint16_t unicode;
};

// The codes that read as a character whose own code is another one; a
// file's text may hold either.
constexpr Cp932DecodePair CP932_DECODE_EXTRA[] = {
#include "host/cp932_decode_extra.inc"
};

// Every code with its character, sorted by code.
const std::vector<Cp932Pair>& cp932_by_code() {
    static const std::vector<Cp932Pair> pairs = [] {
        std::vector<Cp932Pair> sorted(std::begin(CP932_TABLE), std::end(CP932_TABLE));
        for (const Cp932DecodePair& extra : CP932_DECODE_EXTRA)
            sorted.push_back({extra.unicode, extra.code});
        std::sort(sorted.begin(), sorted.end(),
                  [](const Cp932Pair& a, const Cp932Pair& b) { return a.code < b.code; });
        return sorted;
    }();
    return pairs;
}

// The character of a code page 932 code, if it has one worth showing: the
// user-defined and vendor-private codes map into Unicode's private use
// area, and 0x80 to a C1 control, neither of which a terminal can show.
std::optional<char32_t> cp932_character(std::uint16_t code) {
    const std::vector<Cp932Pair>& pairs = cp932_by_code();
    const auto found = std::lower_bound(
        pairs.begin(), pairs.end(), code,
        [](const Cp932Pair& pair, std::uint16_t wanted) { return pair.code < wanted; });
    if (found == pairs.end() || found->code != code) return std::nullopt;
    const char32_t unicode = found->unicode;
    if ((unicode >= 0x80 && unicode < 0xA0) || (unicode >= 0xE000 && unicode < 0xF900))
        return std::nullopt;
    return unicode;
}

bool is_cp932_lead(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool is_cp932_trail(unsigned char byte) {
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

// A byte that a terminal takes for a command: ESC, which begins every
// sequence, the other controls, and DEL.
bool is_control(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

// A file's text for a Shift-JIS console: as the file holds it, but for the
// bytes that would reach the terminal as commands. Besides the 7-bit
// controls these are the bytes 80H to 9FH that begin no two-byte character,
// which a terminal in an 8-bit locale reads as C1 controls (9BH as CSI).
std::string shift_jis_data_text(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size(); ++pos) {
        const auto byte = static_cast<unsigned char>(bytes[pos]);
        if (is_cp932_lead(byte) && pos + 1 < bytes.size() &&
            is_cp932_trail(static_cast<unsigned char>(bytes[pos + 1]))) {
            out += bytes[pos];
            out += bytes[++pos];
        } else if (is_control(byte) || (byte >= 0x80 && byte <= 0x9F)) {
            out += UNMAPPED;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

// The guard of the key being awaited, at file scope so that the interrupt
// clean-up can put the terminal back too.
RawKeyboard* key_wait = nullptr;
// While a key is awaited the terminal does not echo, so a Ctrl-C then
// leaves no ^C on the screen.
bool in_key_wait = false;

// Where the cursor stands on a terminal, as far as the screen's own bytes
// move it: rows counted from where the program began, the lowest row that
// holds text, and whether the attributes are the terminal's normal ones.
struct TerminalScreen {
    bool looked = false;
    bool is_terminal = false;
    bool notes_share_it = false;  // standard error is the same terminal
    bool finished = false;
    long row = 0;
    long lowest_text_row = -1;  // the shell's command line
    bool attributes_normal = true;
    int escape = 0;  // 0 none, 1 after ESC, 2 inside ESC [
    std::string parameters;
};
TerminalScreen screen;

TerminalScreen& terminal_screen() {
    if (!screen.looked) {
        screen.looked = true;
        screen.is_terminal = is_terminal(StandardStream::output);
        screen.notes_share_it =
            screen.is_terminal && same_terminal(StandardStream::output, StandardStream::error);
    }
    return screen;
}

void end_escape(char final) {
    const long count = screen.parameters.empty() ? 1 : std::atol(screen.parameters.c_str());
    if (final == 'A') screen.row -= count;
    if (final == 'B') screen.row += count;
    // The screen is cleared: no text below the cursor any more.
    if (final == 'J' && screen.parameters == "2") screen.lowest_text_row = LONG_MIN;
    if (final == 'm')
        screen.attributes_normal = screen.parameters.empty() || screen.parameters == "0";
}

void track(const char* bytes, std::size_t count) {
    if (!terminal_screen().is_terminal) return;
    for (std::size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (screen.escape == 1) {
            screen.escape = byte == '[' ? 2 : 0;
            screen.parameters.clear();
            continue;
        }
        if (screen.escape == 2) {
            if (byte >= 0x40 && byte <= 0x7E) {
                end_escape(static_cast<char>(byte));
                screen.escape = 0;
            } else {
                screen.parameters += static_cast<char>(byte);
            }
            continue;
        }
        if (byte == 0x1B) {
            screen.escape = 1;
        } else if (byte == '\n') {
            ++screen.row;
        } else if (byte == '\t' || byte >= 0x20) {
            screen.lowest_text_row = std::max(screen.lowest_text_row, screen.row);
        }
        // A carriage return, a bell and the other controls move no row.
    }
}

// The line feeds that take the cursor below the last text.
std::string to_new_line() {
    const long lines = screen.lowest_text_row - screen.row + 1;
    return std::string(lines > 0 ? static_cast<std::size_t>(lines) : 0, '\n');
}

void write_out(const char* bytes, std::size_t count) {
    std::fwrite(bytes, 1, count, stdout);
    track(bytes, count);
}

void note_line(const char* line) {
    std::fflush(stdout);
    const TerminalScreen& s = terminal_screen();
    if (s.notes_share_it) {
        const std::string feeds = to_new_line();
        std::fputs(feeds.c_str(), stderr);
        screen.row += static_cast<long>(feeds.size());
    }
    // A file name in a note is the user's, taken as the system gives it: a
    // control byte in it (ESC, a line feed) shows as "?", so that a name
    // cannot send the terminal commands or break the note's line.
    std::fprintf(stderr, "%s\n", shown_text(line).c_str());
    std::fflush(stderr);
    if (s.notes_share_it) {
        screen.lowest_text_row = screen.row;
        ++screen.row;
    }
}

// On Ctrl-C the terminal shows ^C where the cursor stood, unless a key
// was awaited (no echo then).
void mark_interrupt_echo() {
    if (!terminal_screen().is_terminal || interrupt_signal() != SIGINT || in_key_wait) return;
    if (terminal_shows_interrupt_key())
        screen.lowest_text_row = std::max(screen.lowest_text_row, screen.row);
}

void restore_terminal() {
    if (key_wait != nullptr) key_wait->restore();
}

// For the length of one read from a terminal: keys come one at a time
// without Enter and are not echoed (see RawKeyboard).
class KeyWaitMode {
  public:
    KeyWaitMode() {
        if (!keys_.active()) return;
        static bool cleanup_added = false;
        if (!cleanup_added) {
            add_interrupt_cleanup(restore_terminal);
            cleanup_added = true;
        }
        key_wait = &keys_;
        in_key_wait = true;
    }
    ~KeyWaitMode() {
        key_wait = nullptr;
        in_key_wait = false;
    }
    KeyWaitMode(const KeyWaitMode&) = delete;
    KeyWaitMode& operator=(const KeyWaitMode&) = delete;

  private:
    RawKeyboard keys_;
};

int read_key() {
    std::fflush(stdout);
    for (;;) {
        // A Ctrl-C noted while the program was busy, or one that broke off
        // the read below (the terminal is restored by then), ends the
        // program here; any other signal lets the wait go on.
        check_interrupt();
        unsigned char key = 0;
        KeyRead read = KeyRead::end;
        {
            KeyWaitMode mode;
            read = read_input_byte(key);
        }
        if (read == KeyRead::key) return key;
        if (read == KeyRead::end) return -1;
    }
}

}  // namespace

ConsoleEncoding encoding_from_locale(const char* lc_all, const char* lc_ctype, const char* lang) {
    for (const char* locale : {lc_all, lc_ctype, lang}) {
        if (locale == nullptr || *locale == '\0') continue;
        return names_utf8(locale) ? ConsoleEncoding::UTF8 : ConsoleEncoding::SHIFT_JIS;
    }
    return ConsoleEncoding::SHIFT_JIS;
}

ConsoleEncoding encoding_from_environment() {
    return encoding_from_locale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"),
                                std::getenv("LANG"));
}

void set_console_encoding(ConsoleEncoding encoding) {
    chosen_encoding = encoding;
}

ConsoleEncoding console_encoding() {
    if (!chosen_encoding) chosen_encoding = encoding_from_environment();
    return *chosen_encoding;
}

std::string encode_text(const std::string& utf8, ConsoleEncoding encoding) {
    if (encoding == ConsoleEncoding::UTF8) return utf8;
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const auto byte = static_cast<unsigned char>(utf8[pos]);
        if (byte < 0x80) {
            out += static_cast<char>(byte);
            ++pos;
            continue;
        }
        std::size_t length = 1;
        if (const auto code_point = decode_utf8(utf8, pos, length)) {
            append_cp932(out, *code_point);
            pos += length;
        } else {
            out += UNMAPPED;
            ++pos;
        }
    }
    return out;
}

std::string data_text(const std::string& bytes, ConsoleEncoding encoding) {
    if (encoding == ConsoleEncoding::SHIFT_JIS) return shift_jis_data_text(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[pos]);
        if (byte < 0x80) {
            out += is_control(byte) ? UNMAPPED : static_cast<char>(byte);
            ++pos;
            continue;
        }
        std::uint16_t code = byte;
        std::size_t length = 1;
        if (is_cp932_lead(byte) && pos + 1 < bytes.size()) {
            code =
                static_cast<std::uint16_t>(byte << 8 | static_cast<unsigned char>(bytes[pos + 1]));
            length = 2;
        }
        if (const auto character = cp932_character(code)) {
            append_utf8(out, *character);
            pos += length;
        } else {
            // A pair that means nothing gives up only its lead byte, so
            // that an ASCII byte behind it still shows.
            out += UNMAPPED;
            ++pos;
        }
    }
    return out;
}

namespace {

void write_formatted(const std::string& beside, const char* format, std::va_list args) {
    const std::string encoded = encode_text(console_text(format), console_encoding());
    std::va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, encoded.c_str(), measure);
    va_end(measure);
    if (length > 0) {
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), encoded.c_str(), args);
        text.resize(static_cast<std::size_t>(length));
        if (!beside.empty() && terminal_screen().is_terminal)
            text.insert(std::min(text.find('\n'), text.size()), beside);
        write_out(text.data(), text.size());
    }
    std::fflush(stdout);
}

}  // namespace

void console_printf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    write_formatted("", format, args);
    va_end(args);
}

void console_printf_beside(const std::string& beside, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    write_formatted(beside, format, args);
    va_end(args);
}

void console_putchar(int byte) {
    const char c = static_cast<char>(byte);
    write_out(&c, 1);
    std::fflush(stdout);
}

bool console_keys_from_terminal() {
    return is_terminal(StandardStream::input);
}

void console_note(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::string text = formatted_list(format, args);
    va_end(args);
    note_line(text.c_str());
}

void console_finish() {
    TerminalScreen& s = terminal_screen();
    if (!s.is_terminal || s.finished) return;
    s.finished = true;
    std::string end = s.attributes_normal ? "" : "\x1B[m";
    end += to_new_line();
    std::fwrite(end.data(), 1, end.size(), stdout);
    std::fflush(stdout);
}

void console_start() {
    set_interrupt_note(note_line);
    // First of the clean-ups, so run last: the terminal's settings are back.
    add_interrupt_cleanup(mark_interrupt_echo);
    std::atexit(console_finish);
}

int console_read_key() {
    return read_key();
}

int console_read_key_echo() {
    const int key = read_key();
    if (key >= 0) console_putchar(key);
    return key;
}

std::string shown_text(const std::string& name) {
    std::string text = name;
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

void error_line(const char* program, const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", program, shown_text(text).c_str());
}

}  // namespace host
