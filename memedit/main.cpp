// memedit: values of a bank file changed in place.
//
//   memedit [--dry-run] [--output OUT] FILE SETTING|MOVE...
#include <cstdio>
#include <string>
#include <vector>

#include "banks/bank_json.h"
#include "d10/bank.h"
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
    "Usage: memedit [--dry-run] [--output OUT] FILE SETTING|MOVE...\n"
    "Changes parameters of the records in a D-10/D-20 bank file (.INT, .syx, .mid,\n"
    "set file, .d10 text, .json), or moves its records, and writes it back in its\n"
    "own kind, as memconv writes it.\n"
    "A SETTING is RECORD NAME=VALUE, the value as memlist --record shows it:\n"
    "  'patch:A-11 reverb type=Plate'   'tone:i05 name=Soft Pad'\n"
    "  'tone:i05 partial 2 TVF cutoff frequency=72'   'rhythm:C4 panpot=L3'\n"
    "  'patches:A-11..A-18 reverb level=5' (every record the selection names)\n"
    "A MOVE copies, moves or swaps records inside the bank, or takes them from\n"
    "another bank file:\n"
    "  'copy patches:A-11..A-18 to B-11'   'move patch:A-11 to A-15'\n"
    "  'swap tone:i01 with i02'   'take OTHER.syx patch:A-11 to A-21'\n"
    "  'take OTHER.syx timbres:B-11..B-18 tones:i40..i47'\n"
    "A tone that moves takes the references to it along; a patch, timbre or\n"
    "rhythm key taken brings the internal tones it plays into tone slots no\n"
    "record plays (or the slots named) and plays them there.\n"
    "\n"
    "  -n, --dry-run     show the changes, write nothing\n"
    "  -o, --output OUT  write the result to the new file OUT, in the kind its\n"
    "                    name says (.INT, .syx, .mid, .tmb, .ptc, .d10, .json);\n"
    "                    FILE stays as it is\n"
    "  -h, --help        show this help\n"
    "  --version         show the version\n"
    "\n");

enum Key { DRY_RUN, OUTPUT };

int run(int argc, char** argv) {
    bool dry_run = false;
    std::optional<std::string> output;
    const std::vector<std::string> operands = host::parse_options(
        "memedit", argc, argv, {{"dry-run", 'n', nullptr, DRY_RUN}, {"output", 'o', "OUT", OUTPUT}},
        host::tool_text(USAGE) + host::exit_codes_help(host::EXIT_ROWS_FILES),
        [&](int key, const std::string& value) -> std::string {
            if (key == OUTPUT) {
                if (output) return host::tool_text("--output named twice");
                output = value;
                return "";
            }
            dry_run = true;
            return "";
        });
    if (operands.size() < 2)
        host::refuse_command_line("memedit", operands.empty()
                                                 ? host::tool_text("FILE and a SETTING wanted")
                                                 : host::tool_text("no SETTING named"));
    const std::string& source = operands[0];
    // What is written: FILE itself, or the new file --output names.
    const std::string& path = output ? *output : source;
    // A name's control bytes shown as "?" (a file name could clear the
    // screen): host::error_line does so on standard error.
    const std::string shown = host::shown_text(path);

    // The file is held from here to the end: a second program writing it
    // is refused before either has read it.
    host::PlacedFile out;
    std::string error;
    if (output && !dry_run &&
        (host::writable_file_exists(path.c_str()) || host::read_only_file_exists(path.c_str()))) {
        host::error_line("memedit",
                         host::formatted(host::tool_text("%s: exists; --output writes a new file"),
                                         path.c_str()));
        return EXIT_FAILED;
    }
    const host::Claim claim = dry_run ? host::Claim::failed : host::claim_file(path, out, error);
    const host::DiscardAtEnd discard{out};
    if (claim == host::Claim::busy) {
        host::error_line("memedit",
                         host::formatted(host::tool_text("%s: being written by another program "
                                                         "(%s.partial is held)"),
                                         path.c_str(), out.target.c_str()));
        return EXIT_FAILED;
    }
    std::optional<d10::Bank> bank = banks::load_any_bank(source, error);
    if (!bank) {
        host::error_line("memedit", source + ": " + error);
        return EXIT_FAILED;
    }
    if (const std::string refusal = rewrite_refusal(*bank); !refusal.empty()) {
        host::error_line("memedit", source + ": " + refusal);
        return EXIT_FAILED;
    }
    // The lines of the changes and moves in their order, and what the moves
    // say beside them; nothing is shown until every operand has been made.
    std::vector<std::string> lines, move_notes;
    for (std::size_t i = 1; i < operands.size(); ++i) {
        if (d10::names_move(operands[i])) {
            const std::optional<d10::MoveOutcome> moved =
                apply_move_operand(*bank, operands[i], path, error);
            if (!moved) {
                host::error_line("memedit", error);
                return EXIT_FAILED;
            }
            lines.insert(lines.end(), moved->lines.begin(), moved->lines.end());
            move_notes.insert(move_notes.end(), moved->notes.begin(), moved->notes.end());
            continue;
        }
        const std::optional<std::vector<Change>> applied = apply_setting(*bank, operands[i], error);
        if (!applied) {
            host::error_line("memedit", error);
            return EXIT_FAILED;
        }
        for (const Change& change : *applied) lines.push_back(change.text());
    }
    std::optional<banks::Conversion> converted =
        output ? convert_to(*bank, path, error) : rewrite(*bank, path);
    if (!converted) {
        host::error_line("memedit", error);
        return EXIT_FAILED;
    }
    const banks::Conversion& conversion = *converted;
    if (!conversion.ok) {
        host::error_line("memedit", path + ": " + conversion.error);
        return EXIT_FAILED;
    }
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    for (const std::string& note : move_notes) host::error_line("memedit", note);
    // What the rewrite did beside the changes asked for (a tone used but not
    // held, data left out), as memconv says it.
    for (const std::string& note : conversion.notes)
        host::error_line("memedit", path + ": " + note);
    if (dry_run) {
        std::printf(host::tool_text("%s: not written (--dry-run)\n"), shown.c_str());
        return EXIT_OK;
    }
    if (claim != host::Claim::claimed || !host::open_placed_file(out, error) ||
        !host::write_all(out.fd, conversion.file.data(), conversion.file.size(), error) ||
        !host::place_file(out, !output, error)) {
        host::error_line("memedit", host::formatted(host::tool_text("%s: cannot write: %s"),
                                                    path.c_str(), error.c_str()));
        return EXIT_FAILED;
    }
    std::printf(host::tool_text("%s: %zu bytes written\n"), shown.c_str(), conversion.file.size());
    return EXIT_OK;
}

}  // namespace
}  // namespace memedit

int main(int argc, char** argv) {
    host::choose_tool_language();
    return memedit::run(argc, argv);
}
