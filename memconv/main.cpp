// memconv: a bank in another form, chosen by the output's extension.
//
//   memconv [OPTION]... IN OUT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "banks/bank_convert.h"
#include "banks/bank_json.h"
#include "d10/bank.h"
#include "d10/set_file.h"
#include "host/catalog.h"
#include "host/command_line.h"
#include "host/console.h"
#include "host/disk_file.h"

using namespace host;
using namespace banks;

namespace memconv {
namespace {

constexpr int EXIT_OK = host::EXIT_DONE;
constexpr int EXIT_FAILED = host::EXIT_FAILED;  // refused, unread, or OUT could not be written

constexpr int FIRST_UNIT = 17;
constexpr int LAST_UNIT = 32;
constexpr long MAX_GAP_MS = 60000;

const char* const USAGE = host::translatable(
    "Usage: memconv [OPTION]... IN OUT\n"
    "Converts a D-10/D-20 bank file into another form, chosen by OUT's extension:\n"
    "  .syx  one-way DT1 messages (for amidi -s and librarians)\n"
    "  .mid  a format 0 Standard MIDI File, one exclusive event per message\n"
    "  .INT  a handshake dump of all, for memput\n"
    "  .tmb  a timbre set, .ptc a patch set, with the tones they use (for memprep)\n"
    "  .d10  the text form: one parameter a line, for reading, editing and diffs\n"
    "  .json the same as JSON\n"
    "IN is any file memlist reads, the text form and its JSON included.\n"
    "\n"
    "  --unit N         device of the messages: unit 17 to 32 (default: IN's, else 17)\n"
    "  --gap MS         .mid: pause after each message on the cable (default 50)\n"
    "  --only SELECTION part of IN: an area (system, timbres, patches, tones,\n"
    "                   rhythm), optionally with panel numbers: tones:i01-i08,\n"
    "                   patches:A-11..A-18; several joined by commas\n"
    "  --base FILE      .INT: a whole dump to fill what IN does not hold\n"
    "  --name TEXT      .tmb/.ptc: the set's name (at most 27 bytes in Shift-JIS)\n"
    "  --force          write over OUT; convert another model's data; leave damaged\n"
    "                   messages out instead of refusing\n"
    "  -v, --verbose    .tmb/.ptc: each record and tone the set renumbers on a line\n"
    "                   of its own (else one line counts them)\n"
    "  -h, --help       show this help\n"
    "  --version        show the version\n"
    "\n");

enum Key { UNIT, GAP, ONLY, BASE, NAME, FORCE, VERBOSE };

struct Arguments {
    std::string in, out;
    std::optional<int> unit;
    std::optional<long> gap_ms;
    std::optional<std::string> only, base, name;
    bool force = false, verbose = false;
};

std::optional<long> number(const std::string& text) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stol(text);
}

// A refused command line ends the program.
void parse(int argc, char** argv, Arguments& args) {
    const std::vector<std::string> files = host::parse_options(
        "memconv", argc, argv,
        {{"unit", 'u', "N", UNIT},
         {"gap", 0, "MS", GAP},
         {"only", 0, "SELECTION", ONLY},
         {"base", 0, "FILE", BASE},
         {"name", 0, "TEXT", NAME},
         {"force", 0, nullptr, FORCE},
         {"verbose", 'v', nullptr, VERBOSE}},
        host::tool_text(USAGE) + host::exit_codes_help(host::EXIT_ROWS_FILES),
        [&](int key, const std::string& value) -> std::string {
            switch (key) {
                case UNIT: {
                    const auto unit = number(value);
                    if (!unit || *unit < FIRST_UNIT || *unit > LAST_UNIT)
                        return host::formatted(
                            host::tool_text("bad unit number \"%s\": a unit is 17 to 32"),
                            value.c_str());
                    args.unit = static_cast<int>(*unit);
                    break;
                }
                case GAP:
                    args.gap_ms = number(value);
                    if (!args.gap_ms || *args.gap_ms > MAX_GAP_MS)
                        return host::formatted(
                            host::tool_text("--gap %s: milliseconds from 0 to 60000"),
                            value.c_str());
                    break;
                case ONLY:
                    args.only = value;
                    break;
                case BASE:
                    args.base = value;
                    break;
                case NAME:
                    args.name = value;
                    break;
                case VERBOSE:
                    args.verbose = true;
                    break;
                default:
                    args.force = true;
                    break;
            }
            return "";
        });
    if (files.size() != 2)
        host::refuse_command_line("memconv", files.size() < 2
                                                 ? host::tool_text("IN and OUT wanted")
                                                 : host::tool_text("more than IN and OUT named"));
    args.in = files[0];
    args.out = files[1];
}

std::string base_name(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return base;
}

bool exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Written whole beside OUT, then put in OUT's place (through a link, to its
// target): a failure never leaves OUT half written. Without --force an
// existing OUT is never replaced (link fails on it, also on one made
// meanwhile).
bool write_output(host::PlacedFile& file, host::Claim claim, const std::string& claim_error,
                  const d10::Bytes& bytes, bool force, std::string& error) {
    if (claim != host::Claim::claimed) {
        error = host::formatted(host::tool_text("cannot make a file in %s: %s"),
                                directory_of(file.target).c_str(), claim_error.c_str());
        return false;
    }
    if (!host::open_placed_file(file, error) ||
        !host::write_all(file.fd, bytes.data(), bytes.size(), error) ||
        !host::place_file(file, force, error)) {
        error = errno == EEXIST && !force
                    ? std::string(host::tool_text("exists (--force writes over it)"))
                    : host::formatted(host::tool_text("cannot write: %s"), error.c_str());
        return false;
    }
    return true;
}

std::optional<d10::Bank> load(const std::string& path) {
    std::string error;
    std::optional<d10::Bank> bank = banks::load_any_bank(path, error);
    // The reason can quote the file's text (a value of a .d10, a key of a
    // .json): its control bytes are shown as the name's are.
    if (!bank) host::error_line("memconv", path + ": " + error);
    return bank;
}

int run(int argc, char** argv) {
    Arguments args;
    parse(argc, argv, args);

    Request request;
    const std::optional<OutputKind> output = output_kind_of_name(args.out);
    if (!output) {
        host::refuse_command_line(
            "memconv",
            host::formatted(host::tool_text("%s: the extension says no kind (.syx, .mid, .INT, "
                                            ".tmb, .ptc, .d10, .json)"),
                            args.out.c_str()));
    }
    request.output = *output;
    const bool set_output = *output == OutputKind::timbre_set || *output == OutputKind::patch_set;
    if (args.name && !set_output) {
        host::refuse_command_line("memconv",
                                  host::tool_text("--name is for a set file (.tmb, .ptc)"));
    }
    if (args.base && *output != OutputKind::dump) {
        host::refuse_command_line("memconv",
                                  host::tool_text("--base is for a handshake dump (.INT)"));
    }
    if (args.gap_ms && *output != OutputKind::smf) {
        host::refuse_command_line("memconv",
                                  host::tool_text("--gap is for a Standard MIDI File (.mid)"));
    }
    if (args.verbose && !set_output) {
        host::refuse_command_line("memconv",
                                  host::tool_text("--verbose is for a set file (.tmb, .ptc)"));
    }
    request.move_notes = args.verbose ? MoveNotes::listed : MoveNotes::counted_listable;
    if (args.unit) request.device = static_cast<std::uint8_t>(*args.unit - 1);
    if (args.gap_ms) request.gap_ms = static_cast<std::uint32_t>(*args.gap_ms);
    request.force = args.force;
    if (args.only) {
        std::string error;
        request.only = d10::Selection::parse(*args.only, error);
        if (!request.only) {
            host::refuse_command_line(
                "memconv", host::formatted(host::tool_text("--only %s: %s"), args.only->c_str(),
                                           error.c_str()));
        }
    }
    if (args.name) {
        const std::string encoded = encode_text(*args.name, ConsoleEncoding::SHIFT_JIS);
        if (std::count(encoded.begin(), encoded.end(), '?') !=
            std::count(args.name->begin(), args.name->end(), '?')) {
            host::refuse_command_line(
                "memconv", host::tool_text("--name: a character that Shift-JIS does not have"));
        }
        if (encoded.size() > d10::SET_NAME_BYTES) {
            host::refuse_command_line(
                "memconv",
                host::formatted(
                    host::tool_text("--name: %zu bytes in Shift-JIS, a set name has at most 27"),
                    encoded.size()));
        }
        request.set_name = encoded;
    }
    request.default_set_name = base_name(args.in);
    if (exists(args.out) && !args.force) {
        std::fprintf(stderr, host::tool_text("memconv: %s: exists (--force writes over it)\n"),
                     shown_text(args.out).c_str());
        return EXIT_FAILED;
    }
    // OUT is held from here to the end: a second program writing it is
    // refused now, before either has read anything.
    host::PlacedFile out;
    std::string claim_error;
    const host::Claim claim = host::claim_file(args.out, out, claim_error);
    const host::DiscardAtEnd discard{out};
    if (claim == host::Claim::busy) {
        std::fprintf(
            stderr, host::tool_text("memconv: %s: being written by another program (%s is held)\n"),
            shown_text(args.out).c_str(), shown_text(out.target + ".partial").c_str());
        return EXIT_FAILED;
    }

    const std::optional<d10::Bank> bank = load(args.in);
    if (!bank) return EXIT_FAILED;
    std::optional<d10::Bank> base;
    if (args.base) {
        base = load(*args.base);
        if (!base) return EXIT_FAILED;
        if (base->damaged_count > 0) {
            std::fprintf(
                stderr, host::tool_text("memconv: %s: offset %zu: a damaged message in the base\n"),
                shown_text(*args.base).c_str(), base->damaged.front());
            return EXIT_FAILED;
        }
        request.base = &*base;
    }
    const Conversion conversion = convert(*bank, request);
    // What the input holds besides its data is said, never hidden (messages
    // of one sort passed over once with their count); messages that a
    // conversion of the container keeps are no loss. A refusal that the
    // input has no data says what it holds itself.
    const bool kept = keeps_messages(*bank, request);
    const bool no_data = !conversion.ok && !bank->model.any_data && !conversion.base_at_fault;
    const std::size_t kept_other = kept ? bank->passed_over.size() : 0;
    for (const d10::StreamProblem& problem : bank->problems) {
        if (problem.damaged) continue;
        // A summary's offset is its kind's last, passed over too.
        if ((kept || no_data) &&
            std::binary_search(bank->passed_over.begin(), bank->passed_over.end(), problem.offset))
            continue;
        std::fprintf(stderr, host::tool_text("memconv: %s: offset %zu: %s\n"),
                     shown_text(args.in).c_str(), problem.offset, shown_text(problem.what).c_str());
    }
    if (kept_other > 0)
        std::fprintf(stderr,
                     kept_other == 1
                         ? host::tool_text("memconv: %s: %zu message without D-10 data kept as it "
                                           "is\n")
                         : host::tool_text("memconv: %s: %zu messages without D-10 data kept as "
                                           "they are\n"),
                     shown_text(args.in).c_str(), kept_other);

    for (const std::string& note : conversion.notes)
        host::error_line("memconv", args.in + ": " + note);
    if (!conversion.ok) {
        const std::string& at_fault = conversion.base_at_fault ? *args.base : args.in;
        if (conversion.error_offset)
            std::fprintf(stderr, host::tool_text("memconv: %s: offset %zu: %s\n"),
                         shown_text(at_fault).c_str(), *conversion.error_offset,
                         shown_text(conversion.error).c_str());
        else
            host::error_line("memconv", at_fault + ": " + conversion.error);
        return EXIT_FAILED;
    }
    std::string error;
    if (!write_output(out, claim, claim_error, conversion.file, args.force, error)) {
        host::error_line("memconv", args.out + ": " + error);
        return EXIT_FAILED;
    }
    std::printf(host::tool_text("%s: %zu bytes written\n"), shown_text(args.out).c_str(),
                conversion.file.size());
    return EXIT_OK;
}

}  // namespace
}  // namespace memconv

int main(int argc, char** argv) {
    host::choose_tool_language();
    return memconv::run(argc, argv);
}
