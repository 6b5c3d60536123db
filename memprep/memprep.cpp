#include "memprep/memprep.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "d10/wording.h"
#include "host/catalog.h"
#include "host/console.h"
#include "host/files.h"
#include "host/interrupt.h"
#include "ports/interface.h"

namespace memprep {

using namespace midi;
using namespace host;
using d10::quoted;
using namespace ports;

Memprep program;
const char count_labels[2][10] = {"TIMBRE", "PATCH "};
// "Malti" and "Paformance" are the system's own spellings.
const char* const mode_titles[2] = {
    N_("Ｍａｌｔｉ　Ｔｉｍｂｒａｌ　Ｍｏｄｅ"),
    N_("Ｐａｆｏｒｍａｎｃｅ　Ｍｏｄｅ      "),
};

namespace {

// Units 17 to 32.
constexpr std::int8_t FIRST_DEVICE_ID = 0x10;
constexpr std::int8_t LAST_DEVICE_ID = 0x1F;

// Only the letters A to Z are matched regardless of case.
char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_letters(const char* text, const char* lower) {
    for (; *text != '\0' && *lower != '\0'; ++text, ++lower)
        if (fold(*text) != *lower) return false;
    return *text == *lower;
}

// The number behind the u: blanks and tabs, one sign, decimal digits up to
// the first other character, none giving 0. Only its low eight bits are
// kept, so the arithmetic may wrap.
std::uint8_t unit_number_byte(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    unsigned value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10 + static_cast<unsigned>(*text - '0');
    if (negative) value = 0u - value;
    return static_cast<std::uint8_t>(value);
}

void take_option(const char* word) {
    if (word[0] == 'G' || word[0] == 'g') {
        program.skip_confirmation = 1;
    } else if (word[0] == 'U' || word[0] == 'u') {
        device_id = static_cast<std::uint8_t>(unit_number_byte(word + 1) - 1);
    }
}

}  // namespace

void print_usage() {
    console_printf("\x1B[2J\n\n   \x1B[43m セットアップ　Ｒｏｌａｎｄ　Ｄ－１０／２０ ");
    console_printf("\x1B[m\n\n\t使い方　： MEMPREP  path  [u|Uno]  [g|G]");
    console_printf("\n\n\t\t     path   : セットアップ用ファイルのパス名");
    console_printf("\n\n\t\t     [u|Uno]: ユニットナンバー(no)の指定  無指定のときは１７");
    console_printf("\n\n\t\t     [g|G]  : パス名の後に \"g\" 又は \"G\" を付けると");
    console_printf("\n\t\t\t\t    確認無しでセットアップ開始します。\n\n\a");
}

void wait_for_key_to_end() {
    if (console_keys_from_terminal()) console_note("memprep: press any key to end");
    console_read_key();
}

void report_file_error() {
    // A read broken off by Ctrl-C is the interrupt, not the file.
    check_interrupt();
    program.setup_failed = 1;
    console_printf("\a\a File error ");
    if (!program.file_error_reason.empty())
        console_note("memprep: %s", program.file_error_reason.c_str());
    wait_for_key_to_end();
}

FILE* open_set_file(const char* path) {
    FILE* file = open_file_stream(path, "rb");
    if (file == nullptr)
        program.file_error_reason = "cannot open " + quoted(path) + ": " + std::strerror(errno);
    return file;
}

// Why a read of the set file ended early: the end of the file, or a
// failure of the read itself.
void note_short_read(FILE* file, const char* path, const std::string& what) {
    if (std::ferror(file))
        program.file_error_reason = "cannot read " + quoted(path) + ": " + std::strerror(errno);
    else
        program.file_error_reason = quoted(path) + ": the file ends inside " + what;
}

int confirm_setup(const char* path, std::int16_t kind) {
    FILE* file = open_set_file(path);
    if (file == nullptr) {
        report_file_error();
        return 1;
    }
    char set_name[SET_NAME_SIZE + 1] = {};
    const int record_count =
        std::fread(set_name, 1, SET_NAME_SIZE, file) == SET_NAME_SIZE ? std::getc(file) : EOF;
    const int tone_count = record_count == EOF ? EOF : std::getc(file);
    if (tone_count == EOF) note_short_read(file, path, "its 29-byte head");
    std::fclose(file);
    if (tone_count == EOF) {
        report_file_error();
        return 1;
    }

    console_printf("\x1B[2J\n\n   \x1B[43m Ｒｏｌａｎｄ　Ｄ－１０／２０ ");
    // The title is text of the program's own, so it is translated and
    // encoded like the formats; the set name is the file's Shift-JIS text.
    console_printf("\x1B[32m\n\n\t\t%s",
                   encode_text(console_text(mode_titles[kind]), console_encoding()).c_str());
    console_printf("\x1B[37m\n\n\t\t\tUNIT NO  : %d", device_id + 1);
    console_printf("\n\n\t\t\tSET NAME : %s", data_text(set_name, console_encoding()).c_str());
    console_printf("\n\n\t\t\t%s数 : %2d  個", count_labels[kind], record_count);
    console_printf("\n\n\t\t\tTONE  数 : %2d  個", tone_count);
    console_printf("\n\n\t\t\aセットアップしますか。（Ｙ／Ｎ）？");

    for (;;) {
        const int key = console_read_key();
        if (key == 'Y' || key == 'y') return 0;
        // The end of the input answers no.
        if (key == 'N' || key == 'n' || key < 0) return 1;
    }
}

int memprep_main(int argc, char** argv) {
    program.setup_failed = 0;
    program.file_error_reason.clear();
    if (argc < 2) {
        print_usage();
        return 1;
    }
    const char* path = argv[1];
    const char* dot = std::strrchr(path, '.');
    if (dot != nullptr && same_letters(dot + 1, "tmb")) {
        program.set_kind = SET_KIND_TIMBRE;
    } else if (dot != nullptr && same_letters(dot + 1, "ptc")) {
        program.set_kind = SET_KIND_PATCH;
    } else {
        // Nothing on the screen, as designed; the reason on standard error.
        console_note(
            "memprep: \"%s\": a set file's name ends in .tmb (timbres) or .ptc (patches), in "
            "any case",
            path);
        return 1;
    }

    // With three or more words behind the path none is looked at. What
    // was taken otherwise than written is said on standard error.
    if (argc == 3 || argc == 4) {
        const char* unit_word = nullptr;  // the last one counts
        for (int i = 2; i < argc; ++i) {
            take_option(argv[i]);
            const char first = argv[i][0];
            if (first == 'u' || first == 'U')
                unit_word = argv[i];
            else if (first != 'g' && first != 'G')
                console_note("memprep: \"%s\" is neither uNN nor g: not taken", argv[i]);
        }
        const std::int8_t id = static_cast<std::int8_t>(device_id);
        if (unit_word != nullptr && (id < FIRST_DEVICE_ID || id > LAST_DEVICE_ID))
            console_note("memprep: \"%s\" is not a unit from 17 to 32: unit 17", unit_word);
    } else if (argc > 4) {
        console_note(
            "memprep: %d words behind the set file: none is taken (unit 17, the summary shown)",
            argc - 2);
    }
    const std::int8_t id = static_cast<std::int8_t>(device_id);
    if (id < FIRST_DEVICE_ID || id > LAST_DEVICE_ID) device_id = d10::DEFAULT_DEVICE;

    host_open_interface();
    // N at the question is the user's choice: 0; a file that cannot be
    // read is a failure.
    if (program.skip_confirmation == 0 && confirm_setup(path, program.set_kind) != 0)
        return program.setup_failed;
    transfer_set(path, program.set_kind);
    return program.setup_failed;
}

}  // namespace memprep
