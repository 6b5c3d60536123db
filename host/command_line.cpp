#include "host/command_line.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/catalog.h"

namespace host {

#ifndef D10_VERSION
#define D10_VERSION "unknown"
#endif

namespace {

const char* const EXIT_TITLE = translatable("Exit codes:\n");
const char* const ROW_DONE = translatable("  0        the job was done");
const char* const ROW_DECLINED = translatable(", or the user declined at a question");
const char* const ROW_QUIT =
    translatable(", or it was told\n           to quit (q, Ctrl-C, SIGTERM, SIGHUP)");
// The same clause right behind "the job was done" (d10sim asks nothing).
const char* const ROW_QUIT_ALONE =
    translatable(", or it was told to quit (q, Ctrl-C, SIGTERM,\n           SIGHUP)");
const char* const ROW_FAILED = translatable(
    "  1        the job failed (a file that could not be read or written, a refused\n"
    "           file, a transfer that failed, a record that did not verify, a\n"
    "           difference found) or the command line was refused\n");
const char* const ROW_INTERFACE =
    translatable("  2        the MIDI interface or the simulator's state could not be used\n");
const char* const ROW_SIGNAL = translatable(
    "  128+N    ended by signal N: 130 Ctrl-C, 143 SIGTERM, 129 terminal closed,\n"
    "           141 output piped to a reader that has quit\n");

const char* untranslated(const char* text) {
    return text;
}

// `text` gives each row in the language asked for (tool_text), or as it
// stands.
std::string exit_table(unsigned rows, bool signal_row, const char* (*text)(const char*)) {
    std::string table = text(EXIT_TITLE);
    table += text(ROW_DONE);
    if (rows & EXIT_ROWS_QUESTION) table += text(ROW_DECLINED);
    if (rows & EXIT_ROWS_QUIT)
        table += text((rows & EXIT_ROWS_QUESTION) ? ROW_QUIT : ROW_QUIT_ALONE);
    table += "\n";
    table += text(ROW_FAILED);
    if (rows & EXIT_ROWS_INTERFACE) table += text(ROW_INTERFACE);
    if (signal_row) table += text(ROW_SIGNAL);
    return table;
}

const std::string FULL_TABLE =
    exit_table(EXIT_ROWS_QUESTION | EXIT_ROWS_INTERFACE | EXIT_ROWS_QUIT, true, untranslated);

// "unknown option \"--x\"" and the like, in the language asked for.
std::string said(const char* format, const std::string& a, const std::string& b = "") {
    const char* translated = tool_text(format);
    const int length = std::snprintf(nullptr, 0, translated, a.c_str(), b.c_str());
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
    std::snprintf(text.data(), text.size(), translated, a.c_str(), b.c_str());
    text.resize(text.size() - 1);
    return text;
}

constexpr int HELP_KEY = -1000;
constexpr int VERSION_KEY = -1001;

[[noreturn]] void print_and_end(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::exit(std::fflush(stdout) == 0 ? EXIT_DONE : EXIT_FAILED);
}

}  // namespace

const char* const EXIT_CODES_HELP = FULL_TABLE.c_str();

std::string exit_codes_help(unsigned rows) {
    return exit_table(rows, !(rows & EXIT_ROWS_QUIT), tool_text);
}

const char* suite_version() {
    return D10_VERSION;
}

[[noreturn]] void refuse_command_line(const char* program, const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, tool_text("%s: %s (%s --help lists the options)\n"), program, text.c_str(),
                 program);
    std::exit(EXIT_FAILED);
}

std::vector<std::string> parse_options(const char* program, int argc, char** argv,
                                       const std::vector<Option>& options, const std::string& help,
                                       const OptionTaker& take) {
    // getopt_long's own table: a long option's val is its place in
    // `options` past 256 (its letter may be shared with nothing), so that
    // a refusal can name it.
    std::vector<struct option> table;
    std::string letters = ":h";
    for (std::size_t i = 0; i < options.size(); ++i) {
        const Option& option = options[i];
        const int argument = option.value == nullptr ? no_argument
                             : option.value_optional ? optional_argument
                                                     : required_argument;
        if (option.name != nullptr)
            table.push_back({option.name, argument, nullptr, 256 + static_cast<int>(i)});
        if (option.letter != 0) {
            letters += option.letter;
            if (option.value) letters += option.value_optional ? "::" : ":";
        }
    }
    table.push_back({"help", no_argument, nullptr, HELP_KEY});
    table.push_back({"version", no_argument, nullptr, VERSION_KEY});
    table.push_back({nullptr, 0, nullptr, 0});

    auto by_letter = [&](int letter) -> const Option* {
        for (const Option& option : options)
            if (option.letter == letter) return &option;
        return nullptr;
    };
    auto by_val = [&](int val) -> const Option* {
        if (val >= 256 && val < 256 + static_cast<int>(options.size())) return &options[val - 256];
        return by_letter(val);
    };
    auto spelled = [](const Option& option, const char* word) {
        // As the user wrote it: "-u" or "--unit".
        if ((word[0] == '-' && word[1] != '-' && option.letter != 0) || option.name == nullptr)
            return std::string("-") + option.letter;
        return std::string("--") + option.name;
    };

    opterr = 0;
    optind = 0;  // a whole new scan (glibc), also when called again
    for (;;) {
        const int val = getopt_long(argc, argv, letters.c_str(), table.data(), nullptr);
        if (val == -1) break;
        const char* word = argv[optind - 1];
        if (val == HELP_KEY || val == 'h') print_and_end(help);
        if (val == VERSION_KEY) print_and_end(std::string(program) + " " + D10_VERSION + "\n");
        // A value missing: ':'. A value given to an option that takes none
        // is '?' from glibc but ':' from other getopt_longs (mingw's): the
        // option's own table tells the two apart.
        const Option* missing = val == ':' ? by_val(optopt) : nullptr;
        if (missing != nullptr && missing->value != nullptr)
            refuse_command_line(program,
                                said(translatable("option \"%s\" needs a value%s"),
                                     spelled(*missing, word), std::string(" ") + missing->value));
        if (val == '?' || val == ':') {
            const Option* option = optopt != 0 ? by_val(optopt) : nullptr;
            if (option && std::strncmp(word, "--", 2) == 0)
                refuse_command_line(program, said(translatable("option \"%s\" takes no value"),
                                                  "--" + std::string(option->name)));
            if (optopt == HELP_KEY || optopt == VERSION_KEY)
                refuse_command_line(program, said(translatable("option \"%s\" takes no value"),
                                                  optopt == HELP_KEY ? "--help" : "--version"));
            if (optopt != 0 && std::strncmp(word, "--", 2) != 0)
                refuse_command_line(program, said(translatable("unknown option \"%s\""),
                                                  std::string("-") + static_cast<char>(optopt)));
            std::string name = word;
            const std::size_t equals = name.find('=');
            if (equals != std::string::npos) name.resize(equals);
            refuse_command_line(program, said(translatable("unknown option \"%s\""), name));
        }
        const Option* option = by_val(val);
        if (option == nullptr)
            refuse_command_line(program, said(translatable("unknown option \"%s\""), word));
        const std::string refused = take(option->key, option->value && optarg ? optarg : "");
        if (!refused.empty()) refuse_command_line(program, refused);
    }
    std::vector<std::string> operands;
    for (int i = optind; i < argc; ++i) operands.emplace_back(argv[i]);
    return operands;
}

int take_standard_options(const char* program, int argc, char** argv, const std::string& help) {
    return take_options(program, argc, argv, {}, help, [](int, const std::string&) { return ""; });
}

int take_options(const char* program, int argc, char** argv, const std::vector<Option>& options,
                 const std::string& help, const OptionTaker& take) {
    parse_options(program, argc, argv, options, help, take);
    // getopt_long has moved the operands behind the options: close the gap.
    int count = 1;
    for (int i = optind; i < argc; ++i) argv[count++] = argv[i];
    for (int i = count; i < argc; ++i) argv[i] = nullptr;
    return count;
}

}  // namespace host
