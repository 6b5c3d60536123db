// memedit: values of a bank file changed in place.
//
//   memedit [--dry-run] [--output OUT] [--backup[=CONTROL]] FILE SETTING|MOVE...
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "banks/bank_json.h"
#include "d10/bank.h"
#include "host/backup_name.h"
#include "host/catalog.h"
#include "host/command_line.h"
#include "host/console.h"
#include "host/disk_file.h"
#include "memedit/edit.h"
#include "memedit/moves.h"

namespace memedit {
namespace {

constexpr int EXIT_OK = host::EXIT_DONE;
constexpr int EXIT_FAILED = host::EXIT_FAILED;  // refused, unread, or not written

const char* const USAGE = host::translatable(
    "Usage: memedit [--dry-run] [--output OUT] [--backup[=CONTROL]] FILE SETTING|MOVE...\n"
    "Changes parameters of the records in a D-10/D-20 bank file (.INT, .syx, .mid,\n"
    "set file, .d10 text, .json), or moves its records, in place: only the bytes of\n"
    "the changed values and their messages' checksums change, every other byte of\n"
    "the file stays as it was (the text form is written anew, as memconv writes it).\n"
    "A SETTING is RECORD NAME=VALUE, the value as memlist --record shows it:\n"
    "  'patch:A-11 reverb type=Plate'   'tone:i05 name=Soft Pad'\n"
    "  'tone:i05 partial 2 TVF cutoff frequency=72'   'rhythm:C4 panpot=L3'\n"
    "  'patches:A-11..A-18 reverb level=5' (every record the range names)\n"
    "  'patches:all reverb level=5' (every patch; a bare 'patch' is refused)\n"
    "A MOVE copies, moves or swaps records inside the bank, or takes them from\n"
    "another bank file:\n"
    "  'copy patches:A-11..A-18 to B-11'   'move patch:A-11 to A-15'\n"
    "  'swap tone:i01 with i02'   'take OTHER.syx patch:A-11 to A-21'\n"
    "  'take OTHER.syx timbres:B-11..B-18 tones:i40..i47'\n"
    "A tone that moves takes the references to it along; a patch, timbre or\n"
    "rhythm key taken brings the internal tones it plays into tone slots no\n"
    "record plays (or the slots named) and plays them there.\n"
    "\n"
    "  -n, --dry-run        show the changes, write nothing\n"
    "  -o, --output OUT     write the result to the new file OUT, in the kind its\n"
    "                       name says (.INT, .syx, .mid, .tmb, .ptc, .d10, .json);\n"
    "                       FILE stays as it is\n"
    "  --backup[=CONTROL]   keep the file as it was under another name, as cp does:\n"
    "                       none or off (no backup), simple or never (FILE~),\n"
    "                       numbered or t (FILE.~1~, FILE.~2~, ...), existing or nil\n"
    "                       (numbered if FILE has numbered backups, else simple);\n"
    "                       without CONTROL, $VERSION_CONTROL, else existing\n"
    "  -b                   the same as --backup without CONTROL\n"
    "  -S, --suffix=SUFFIX  a simple backup's suffix (else $SIMPLE_BACKUP_SUFFIX,\n"
    "                       else ~); makes a backup as -b does\n"
    "  -h, --help           show this help\n"
    "  --version            show the version\n"
    "\n");

enum Key { DRY_RUN, OUTPUT, BACKUP, BACKUP_DEFAULT, SUFFIX };

struct Arguments {
    bool dry_run = false;
    std::optional<std::string> output;  // --output's file
    host::BackupKind backup = host::BackupKind::none;
    std::string suffix;
    std::vector<std::string> operands;
};

// A simple backup's suffix as cp takes it: an empty one, or one with a
// "/", is the default.
std::string usable_suffix(const char* suffix) {
    if (suffix == nullptr || *suffix == '\0' || std::string(suffix).find('/') != std::string::npos)
        return host::DEFAULT_BACKUP_SUFFIX;
    return suffix;
}

Arguments read_arguments(int argc, char** argv) {
    Arguments args;
    // The environment is read here, once: the choices go down as values.
    const char* const version_control = std::getenv("VERSION_CONTROL");
    std::optional<std::string> control;  // --backup's CONTROL, "" for none given
    std::optional<std::string> suffix;
    args.operands =
        host::parse_options("memedit", argc, argv,
                            {{"dry-run", 'n', nullptr, DRY_RUN},
                             {"output", 'o', "OUT", OUTPUT},
                             {"backup", 0, "CONTROL", BACKUP, true},
                             {nullptr, 'b', nullptr, BACKUP_DEFAULT},
                             {"suffix", 'S', "SUFFIX", SUFFIX}},
                            host::tool_text(USAGE) + host::exit_codes_help(host::EXIT_ROWS_FILES),
                            [&](int key, const std::string& value) -> std::string {
                                std::string error;
                                switch (key) {
                                    case DRY_RUN:
                                        args.dry_run = true;
                                        break;
                                    case OUTPUT:
                                        if (args.output)
                                            return host::tool_text("--output named twice");
                                        args.output = value;
                                        break;
                                    case BACKUP:
                                        if (!value.empty() && !host::backup_kind(value, error))
                                            return "--backup: " + error;
                                        control = value;
                                        break;
                                    case BACKUP_DEFAULT:
                                        if (!control) control = "";
                                        break;
                                    case SUFFIX:
                                        suffix = value;
                                        if (!control) control = "";
                                        break;
                                }
                                return "";
                            });
    if (control) {
        std::string error;
        const std::string word = !control->empty()            ? *control
                                 : version_control != nullptr ? version_control
                                                              : "";
        const std::optional<host::BackupKind> kind =
            word.empty() ? host::BackupKind::existing : host::backup_kind(word, error);
        if (!kind) host::refuse_command_line("memedit", "VERSION_CONTROL: " + error);
        args.backup = *kind;
    }
    args.suffix = usable_suffix(suffix ? suffix->c_str() : std::getenv("SIMPLE_BACKUP_SUFFIX"));
    return args;
}

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

int run(int argc, char** argv) {
    const Arguments args = read_arguments(argc, argv);
    const std::vector<std::string>& operands = args.operands;
    if (operands.size() < 2)
        host::refuse_command_line("memedit", operands.empty()
                                                 ? host::tool_text("FILE and a SETTING wanted")
                                                 : host::tool_text("no SETTING named"));
    const std::string& source = operands[0];
    // What is written: FILE itself, or the new file --output names.
    const std::string& path = args.output ? *args.output : source;
    // A name's control bytes shown as "?" (a file name could clear the
    // screen): host::error_line does so on standard error.
    const std::string shown = host::shown_text(path);

    // The file is held from here to the end: a second program writing it
    // is refused before either has read it, and a file this user may not
    // write before it is read.
    host::PlacedFile out;
    std::string error;
    if (args.output && !args.dry_run &&
        (host::writable_file_exists(path.c_str()) || host::read_only_file_exists(path.c_str()))) {
        host::error_line("memedit",
                         host::formatted(host::tool_text("%s: exists; --output writes a new file"),
                                         path.c_str()));
        return EXIT_FAILED;
    }
    const host::Claim claim =
        args.dry_run ? host::Claim::failed : host::claim_file(path, out, error);
    const host::DiscardAtEnd discard{out};
    if (claim == host::Claim::busy) {
        host::error_line("memedit",
                         host::formatted(host::tool_text("%s: being written by another program "
                                                         "(%s.partial is held)"),
                                         path.c_str(), out.target.c_str()));
        return EXIT_FAILED;
    }
    if (claim == host::Claim::not_writable) {
        host::error_line("memedit", host::formatted(host::tool_text("%s: cannot write: %s"),
                                                    path.c_str(), error.c_str()));
        return EXIT_FAILED;
    }
    d10::Bytes file;
    const std::optional<d10::Bank> original = banks::load_any_bank(source, error, &file);
    if (!original) {
        host::error_line("memedit", source + ": " + error);
        return EXIT_FAILED;
    }
    // A file without the D-10's data has nothing to edit: it says what it
    // holds instead; another model's records the D-10/D-20's tables do not
    // read.
    if (!original->model.any_data) {
        host::error_line("memedit", source + ": " + d10::no_data_text(*original));
        return EXIT_FAILED;
    }
    if (const std::string refusal = edit_refusal(*original); !refusal.empty()) {
        host::error_line("memedit", source + ": " + refusal);
        return EXIT_FAILED;
    }
    // The lines of the changes and moves in their order, and what the moves
    // say beside them; nothing is shown until every operand has been made.
    d10::Bank bank = *original;
    std::vector<std::string> lines, move_notes;
    for (std::size_t i = 1; i < operands.size(); ++i) {
        if (d10::names_move(operands[i])) {
            const std::optional<d10::MoveOutcome> moved =
                apply_move_operand(bank, operands[i], path, error);
            if (!moved) {
                host::error_line("memedit", error);
                return EXIT_FAILED;
            }
            lines.insert(lines.end(), moved->lines.begin(), moved->lines.end());
            move_notes.insert(move_notes.end(), moved->notes.begin(), moved->notes.end());
            continue;
        }
        const std::optional<std::vector<Change>> applied = apply_setting(bank, operands[i], error);
        if (!applied) {
            host::error_line("memedit", error);
            return EXIT_FAILED;
        }
        for (const Change& change : *applied) lines.push_back(change.text());
    }
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    for (const std::string& note : move_notes) host::error_line("memedit", note);
    // Values set to what they were, or changed and set back: the file is
    // not touched (a new file of --output is still written).
    const std::size_t records = records_changed(*original, bank);
    if (records == 0 && !args.output) {
        std::printf(host::tool_text("%s: nothing changed, the file is as it was\n"), shown.c_str());
        return EXIT_OK;
    }
    std::optional<banks::Conversion> converted =
        args.output ? convert_to(bank, path, error)
                    : std::optional<banks::Conversion>(edited_file(file, *original, bank, path));
    if (!converted) {
        host::error_line("memedit", error);
        return EXIT_FAILED;
    }
    const banks::Conversion& conversion = *converted;
    if (!conversion.ok) {
        host::error_line("memedit", path + ": " + conversion.error);
        return EXIT_FAILED;
    }
    std::printf(host::tool_plural(records, host::translatable("%s: %zu record changed\n"),
                                  host::translatable("%s: %zu records changed\n")),
                shown.c_str(), records);
    // What the text form's rewrite did beside the changes asked for (a tone
    // used but not held, data left out), as memconv says it.
    for (const std::string& note : conversion.notes)
        host::error_line("memedit", path + ": " + note);
    if (args.dry_run) {
        std::printf(host::tool_text("%s: not written (--dry-run)\n"), shown.c_str());
        return EXIT_OK;
    }
    if (args.backup != host::BackupKind::none && claim == host::Claim::claimed) {
        std::vector<std::string> names;
        if (!host::names_in_directory(directory_of(out.target), names, error)) {
            host::error_line("memedit", host::formatted(host::tool_text("%s: cannot write: %s"),
                                                        path.c_str(), error.c_str()));
            return EXIT_FAILED;
        }
        out.backup = host::backup_name(out.target, args.backup, args.suffix, names);
    }
    if (claim != host::Claim::claimed || !host::open_placed_file(out, error) ||
        !host::write_all(out.fd, conversion.file.data(), conversion.file.size(), error) ||
        !host::place_file(out, !args.output, error)) {
        host::error_line("memedit", host::formatted(host::tool_text("%s: cannot write: %s"),
                                                    path.c_str(), error.c_str()));
        return EXIT_FAILED;
    }
    std::printf(host::tool_text("%s: %zu bytes written\n"), shown.c_str(), conversion.file.size());
    if (!out.backup.empty())
        std::printf(host::tool_text("%s: the file as it was is kept as %s\n"), shown.c_str(),
                    host::shown_text(out.backup).c_str());
    return EXIT_OK;
}

}  // namespace
}  // namespace memedit

int main(int argc, char** argv) {
    host::choose_tool_language();
    return memedit::run(argc, argv);
}
