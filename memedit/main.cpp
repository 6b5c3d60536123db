// memedit: values of a bank file changed in place.
//
//   memedit [--dry-run] FILE SETTING...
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

namespace memedit {
namespace {

constexpr int EXIT_OK = host::EXIT_DONE;
constexpr int EXIT_FAILED = host::EXIT_FAILED;  // refused, unread, or not written

const char* const USAGE = host::translatable(
    "Usage: memedit [--dry-run] FILE SETTING...\n"
    "Changes parameters of the records in a D-10/D-20 bank file (.INT, .syx, .mid,\n"
    "set file, .d10 text, .json) and writes it back in its own kind, as memconv\n"
    "writes it.\n"
    "A SETTING is RECORD NAME=VALUE, the value as memlist --record shows it:\n"
    "  'patch:A-11 reverb type=Plate'   'tone:i05 name=Soft Pad'\n"
    "  'tone:i05 partial 2 TVF cutoff frequency=72'   'rhythm:C4 panpot=L3'\n"
    "  'patches:A-11..A-18 reverb level=5' (every record the selection names)\n"
    "\n"
    "  -n, --dry-run  show the changes, write nothing\n"
    "  -h, --help     show this help\n"
    "  --version      show the version\n"
    "\n");

enum Key { DRY_RUN };

int run(int argc, char** argv) {
    bool dry_run = false;
    const std::vector<std::string> operands =
        host::parse_options("memedit", argc, argv, {{"dry-run", 'n', nullptr, DRY_RUN}},
                            host::tool_text(USAGE) + host::exit_codes_help(host::EXIT_ROWS_FILES),
                            [&](int, const std::string&) -> std::string {
                                dry_run = true;
                                return "";
                            });
    if (operands.size() < 2)
        host::refuse_command_line("memedit", operands.empty()
                                                 ? host::tool_text("FILE and a SETTING wanted")
                                                 : host::tool_text("no SETTING named"));
    const std::string& path = operands[0];
    // A name's control bytes shown as "?" (a file name could clear the
    // screen): host::error_line does so on standard error.
    const std::string shown = host::shown_text(path);

    // The file is held from here to the end: a second program writing it
    // is refused before either has read it.
    host::PlacedFile out;
    std::string error;
    const host::Claim claim = dry_run ? host::Claim::failed : host::claim_file(path, out, error);
    const host::DiscardAtEnd discard{out};
    if (claim == host::Claim::busy) {
        host::error_line("memedit",
                         host::formatted(host::tool_text("%s: being written by another program "
                                                         "(%s.partial is held)"),
                                         path.c_str(), out.target.c_str()));
        return EXIT_FAILED;
    }
    std::optional<d10::Bank> bank = banks::load_any_bank(path, error);
    if (!bank) {
        host::error_line("memedit", path + ": " + error);
        return EXIT_FAILED;
    }
    if (const std::string refusal = rewrite_refusal(*bank); !refusal.empty()) {
        host::error_line("memedit", path + ": " + refusal);
        return EXIT_FAILED;
    }
    std::vector<Change> changes;
    for (std::size_t i = 1; i < operands.size(); ++i) {
        const std::optional<std::vector<Change>> applied = apply_setting(*bank, operands[i], error);
        if (!applied) {
            host::error_line("memedit", error);
            return EXIT_FAILED;
        }
        changes.insert(changes.end(), applied->begin(), applied->end());
    }
    const banks::Conversion conversion = rewrite(*bank, path);
    if (!conversion.ok) {
        host::error_line("memedit", path + ": " + conversion.error);
        return EXIT_FAILED;
    }
    for (const Change& change : changes) std::printf("%s\n", change.text().c_str());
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
        !host::place_file(out, true, error)) {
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
