// memlist: what a bank file holds, or how two differ.
//
//   memlist [--json] FILE...
//   memlist --record WHAT [--json] FILE...
//   memlist [--json] --diff [--bytes] A B
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "banks/bank_convert.h"
#include "banks/bank_json.h"
#include "d10/bank.h"
#include "d10/selection.h"
#include "d10/wording.h"
#include "host/catalog.h"
#include "host/command_line.h"
#include "host/console.h"
#include "memlist/listing.h"

using namespace memlist;

namespace memlist {
namespace {

constexpr int EXIT_OK = host::EXIT_DONE;
constexpr int EXIT_FAILED = host::EXIT_FAILED;  // a file unread or with problems, files differ

const char* const USAGE = host::translatable(
    "Usage: memlist [--json] [--verbose] FILE...\n"
    "       memlist --record WHAT [--json] FILE...\n"
    "       memlist [--json] --diff [--bytes] [--all] [--verbose] [--record WHAT] A B\n"
    "Lists what D-10/D-20 bank files hold: a handshake dump (.INT), exclusive\n"
    "messages (.syx), a Standard MIDI File (.mid), a set file (.tmb, .ptc), or\n"
    "memconv's text form (.d10) or its JSON (.json).\n"
    "\n"
    "  --json         one JSON object per file, one per line (--diff: one object)\n"
    "  --record WHAT  every parameter of the records WHAT names: patch:A-11,\n"
    "                 timbre:B-23, tone:i05, rhythm:C4, system, or areas and\n"
    "                 ranges as memconv --only takes them (tones:i01-i08,patches)\n"
    "  --diff A B     how many records differ in each area, then one line for each\n"
    "                 record that differs; files without D-10 family data message\n"
    "                 by message\n"
    "  --bytes        with --diff: each record by its count of bytes alone, even\n"
    "                 with --verbose or --record\n"
    "  --all          with --diff: also what only one file holds (else one line\n"
    "                 counts it)\n"
    "  -v, --verbose  why each model fits the file or not; with --diff: the\n"
    "                 parameters that differ under each record's line\n"
    "                 (--record WHAT with --diff: those of the records WHAT names)\n"
    "  -h, --help     show this help\n"
    "  --version      show the version\n"
    "\n"
    "0 means every file was read without problems (--diff: they hold the same\n"
    "data); a file with problems (--diff: files that differ, or that hold\n"
    "nothing in common) gives 1.\n"
    "\n");

enum Key { JSON, DIFF, BYTES, RECORD, VERBOSE, ALL };

std::optional<d10::Bank> load(const std::string& path) {
    std::string error;
    std::optional<d10::Bank> bank = banks::load_any_bank(path, error);
    // The reason can quote the file's text (a value of a .d10, a key of a
    // .json): its control bytes are shown as the name's are.
    if (!bank) host::error_line("memlist", path + ": " + error);
    return bank;
}

// The file is a bank for another model than the D-10/D-20.
bool another_models(const std::string& path) {
    std::string error;
    const std::optional<d10::Bank> bank = banks::load_any_bank(path, error);
    return bank && !banks::other_models_of(*bank).empty();
}

// What only one file holds, left out of a memory comparison unless --all:
// a set of 12 records would otherwise bury its differences under the 180
// records a whole dump holds besides.
std::string left_out(Differences& differences) {
    if (differences.compared != "memory") return "";
    std::size_t only_a = 0, only_b = 0;
    std::vector<DiffEntry> kept;
    for (DiffEntry& entry : differences.entries) {
        if (entry.detail.rfind("only in ", 0) != 0) {
            kept.push_back(std::move(entry));
            continue;
        }
        only_a += entry.detail.rfind("only in A", 0) == 0;
        only_b += entry.detail == "only in B";
    }
    differences.entries = std::move(kept);
    differences.not_compared_only_in_a = only_a;
    differences.not_compared_only_in_b = only_b;
    if (only_a + only_b == 0) return "";
    if (only_b == 0)
        return host::formatted(host::tool_text("not compared: %zu only in A (--all lists them)"),
                               only_a);
    if (only_a == 0)
        return host::formatted(host::tool_text("not compared: %zu only in B (--all lists them)"),
                               only_b);
    return host::formatted(
        host::tool_text("not compared: %zu only in A, %zu only in B (--all lists them)"), only_a,
        only_b);
}

// What --diff shows of the parameters that differ: none, every record's,
// or those of the records a selection names; named in Japanese or not.
struct ParameterChoice {
    bool every = false;
    const d10::Selection* selection = nullptr;
    bool japanese = false;
    bool shown(const DiffEntry& entry) const {
        if (every) return true;
        if (selection == nullptr || !entry.address) return false;
        const auto ranges = selection->ranges();
        return std::any_of(ranges.begin(), ranges.end(), [&](const auto& range) {
            return *entry.address >= range.first && *entry.address < range.second;
        });
    }
};

int diff(const std::string& a_path, const std::string& b_path, bool json, bool bytes, bool all,
         const ParameterChoice& parameters) {
    const std::optional<d10::Bank> a = load(a_path);
    const std::optional<d10::Bank> b = load(b_path);
    if (!a || !b) return EXIT_FAILED;
    Differences differences = compare_banks(*a, *b, !bytes);
    const std::string not_compared = all ? "" : left_out(differences);
    const std::size_t damaged = a->damaged_count + b->damaged_count;
    if (json) {
        std::printf("%s\n", differences_json(a_path, b_path, differences, damaged).c_str());
        return differences.same() ? EXIT_OK : EXIT_FAILED;
    }
    const std::string a_shown = host::shown_text(a_path), b_shown = host::shown_text(b_path);
    std::printf("A: %s\nB: %s\n", a_shown.c_str(), b_shown.c_str());
    if (differences.compared == "messages")
        std::printf(host::tool_text("compared message by message: %s\n"),
                    differences.shown_reason.c_str());
    for (const std::string& line : summary_lines(differences)) std::printf("%s\n", line.c_str());
    for (const DiffEntry& entry : differences.entries)
        std::printf("%s\n", entry.text(parameters.shown(entry), parameters.japanese).c_str());
    if (damaged > 0)
        std::printf(damaged == 1
                        ? host::tool_text("(%zu damaged message left out: see memlist %s %s)\n")
                        : host::tool_text("(%zu damaged messages left out: see memlist %s %s)\n"),
                    damaged, a_shown.c_str(), b_shown.c_str());
    if (!not_compared.empty()) std::printf("%s\n", not_compared.c_str());
    if (!differences.any() && differences.held_by_both == 0) {
        std::fputs(host::tool_text("nothing could be compared: the files hold nothing in common\n"),
                   stdout);
        return EXIT_FAILED;
    }
    if (!differences.any()) {
        std::fputs(differences.compared == "messages" ? host::tool_text("the same messages\n")
                   : not_compared.empty()             ? host::tool_text("the same data\n")
                                          : host::tool_text("the same data in what both hold\n"),
                   stdout);
        return EXIT_OK;
    }
    std::printf(differences.count() == 1 ? host::tool_text("%zu difference\n")
                                         : host::tool_text("%zu differences\n"),
                differences.count());
    return EXIT_FAILED;
}

// Parameter names in Japanese when the locale for messages asks for
// Japanese first (LANGUAGE, then LC_ALL, LC_MESSAGES, LANG, as gettext
// reads them); English otherwise, as the rest of memlist's output.
bool japanese_names() {
    const char* locale = nullptr;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            locale = value;
            break;
        }
    }
    if (locale == nullptr || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0)
        return false;
    std::string first = locale;
    const char* language = std::getenv("LANGUAGE");
    if (language != nullptr) {
        const std::string list = language;
        const std::size_t start = list.find_first_not_of(':');
        if (start != std::string::npos) first = list.substr(start, list.find(':', start) - start);
    }
    return first.rfind("ja", 0) == 0;
}

int run(int argc, char** argv) {
    bool json = false, diff_mode = false, bytes = false, verbose = false, all = false;
    std::optional<std::string> record;
    std::optional<d10::Selection> selection;
    std::string selection_error;
    const std::vector<std::string> files =
        host::parse_options("memlist", argc, argv,
                            {{"json", 0, nullptr, JSON},
                             {"diff", 0, nullptr, DIFF},
                             {"bytes", 0, nullptr, BYTES},
                             {"record", 0, "WHAT", RECORD},
                             {"verbose", 'v', nullptr, VERBOSE},
                             {"all", 0, nullptr, ALL}},
                            host::tool_text(USAGE) + host::exit_codes_help(host::EXIT_ROWS_FILES),
                            [&](int key, const std::string& value) -> std::string {
                                if (key == RECORD) {
                                    selection = d10::Selection::parse(value, selection_error);
                                    record = value;
                                    return "";
                                }
                                (key == JSON      ? json
                                 : key == DIFF    ? diff_mode
                                 : key == VERBOSE ? verbose
                                 : key == ALL     ? all
                                                  : bytes) = true;
                                return "";
                            });
    // JSON is read by scripts: the data layer's texts it carries (a file's
    // problems, why a model fits or not) stay English, as its keys do.
    if (json) d10::set_translator(nullptr);
    if (diff_mode) {
        if (files.size() != 2)
            host::refuse_command_line("memlist", host::tool_text("--diff takes two files"));
        if (record && !selection) host::refuse_command_line("memlist", selection_error);
        const ParameterChoice parameters{verbose, selection ? &*selection : nullptr,
                                         japanese_names()};
        return diff(files[0], files[1], json, bytes, all, parameters);
    }
    if (bytes) host::refuse_command_line("memlist", host::tool_text("--bytes goes with --diff"));
    if (all) host::refuse_command_line("memlist", host::tool_text("--all goes with --diff"));
    if (files.empty()) host::refuse_command_line("memlist", host::tool_text("no file named"));
    // Another model's records are not the D-10/D-20's (the D-110's patch
    // I-11 is none of them): a bank for it is refused by its model, whatever
    // --record names; a selection the D-10/D-20 has not is refused as such.
    if (record && !selection && !std::any_of(files.begin(), files.end(), another_models))
        host::refuse_command_line("memlist", selection_error);
    int status = EXIT_OK;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::optional<d10::Bank> bank = load(files[i]);
        if (!bank) {
            status = EXIT_FAILED;
            continue;
        }
        if (record) {
            if (const std::string models = banks::other_models_of(*bank); !models.empty()) {
                std::fprintf(stderr,
                             host::tool_text("memlist: %s: the data is for the %s, whose memory "
                                             "map is not the D-10/D-20's: --record shows the "
                                             "D-10/D-20's records\n"),
                             host::shown_text(files[i]).c_str(), models.c_str());
                status = EXIT_FAILED;
                continue;
            }
            if (!selection) {
                host::error_line("memlist", files[i] + ": " + selection_error);
                status = EXIT_FAILED;
                continue;
            }
            const RecordListing listing = list_records(*bank, *selection);
            if (listing.views.empty()) {
                std::fprintf(stderr, host::tool_text("memlist: %s: holds no record of %s\n"),
                             host::shown_text(files[i]).c_str(), host::shown_text(*record).c_str());
                status = EXIT_FAILED;
                continue;
            }
            if (json) {
                std::printf("%s\n", records_json(files[i], listing).c_str());
            } else {
                if (i > 0) std::printf("\n");
                std::fputs(
                    records_text(host::shown_text(files[i]), listing, japanese_names()).c_str(),
                    stdout);
            }
            if (!listing.problems.empty()) status = EXIT_FAILED;
            continue;
        }
        // JSON escapes every byte of the name; the text shows it as the
        // terminal may.
        const Listing listing =
            make_listing(json ? files[i] : host::shown_text(files[i]), *bank, verbose);
        if (json) {
            std::printf("%s\n", listing_json(listing).c_str());
        } else {
            if (i > 0) std::printf("\n");
            std::fputs(listing_text(listing).c_str(), stdout);
        }
        if (!bank->problems.empty() && status == EXIT_OK) status = EXIT_FAILED;
    }
    std::fflush(stdout);
    return status;
}

}  // namespace
}  // namespace memlist

int main(int argc, char** argv) {
    host::choose_tool_language();
    return memlist::run(argc, argv);
}
