#include "memread/memread.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "banks/json.h"
#include "d10/bank.h"
#include "d10/dump_file.h"
#include "d10/dump_name.h"
#include "d10/memory_map.h"
#include "d10/syx.h"
#include "host/catalog.h"
#include "host/command_line.h"
#include "host/console.h"
#include "host/disk_file.h"
#include "host/interrupt.h"
#include "host/progress.h"
#include "host/run_summary.h"
#include "midi/exclusive.h"
#include "midi/mpu.h"
#include "midi/readback.h"
#include "ports/interface.h"
#include "ports/no_answer.h"
#include "ports/port_options.h"
#include "ports/unit_command_line.h"

namespace memread {

using namespace midi;
using namespace host;
using namespace ports;

namespace {

using midi::ReadResult;
using midi::Span;

const char* const USAGE = host::translatable(
    "Usage: memread [OPTION]... NAME\n"
    "Backs up the whole memory of a Roland D-10/D-20 by data request, without a\n"
    "step on the synthesizer's panel: every area a handshake dump of \"ALL\" holds.\n"
    "\n"
    "NAME is written as memgrab names and writes a dump file (upper case, .INT\n"
    "added), so that memput restores it; a NAME ending in .syx is written as it\n"
    "is given, as one-way DT1 messages for other MIDI tools.\n"
    "\n"
    "  --verify      read everything twice: the file is written only when the two\n"
    "                readings agree byte for byte\n"
    "  -u, --unit N  the synthesizer's unit number, 17 to 32 (default 17)\n"
    "  --json        the result as one JSON object on standard output, in place of\n"
    "                the lines (errors stay on standard error)\n"
    "  -h, --help    show this help\n"
    "  --version     show the version\n"
    "\n"
    "The synthesizer must be in its play mode, not in a bulk dump or load screen.\n"
    "MPU_PORT chooses the MIDI interface (default: the built-in simulated D-10).\n"
    "\n");

void fail_line(const std::string& text) {
    host::error_line("memread", text);
}

bool ends_with_syx(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    if (last.size() <= 4) return false;
    std::string extension = last.substr(last.size() - 4);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".syx";
}

// The new file beside the target, removed on every way out but the one
// that puts it in place.
host::PlacedFile output;
void remove_temporary() {
    host::discard_placed_file(output);
}

// The older backup a new one was to replace: on a way out that leaves it
// (an interface that failed, Ctrl-C), one line says it is as it was, as
// the lines of the other ways out say. Cleared where that line is said.
std::string older_backup;
void say_older_backup_kept() {
    if (older_backup.empty()) return;
    fail_line(formatted(tool_text("\"%s\" is as it was"), older_backup.c_str()));
    older_backup.clear();
}

// memgrab's rule: an existing file that this user may write raises the
// question; one that is not to be written (no write permission for anyone,
// or for this user; a directory) is refused without one.
enum class Existing { none, writable, directory, not_writable };
Existing existing_file(const std::string& path) {
    if (host::writable_file_exists(path.c_str())) return Existing::writable;
    if (!host::read_only_file_exists(path.c_str())) return Existing::none;
    return host::is_directory(path.c_str()) ? Existing::directory : Existing::not_writable;
}

// True: go on. The end of the input counts as N. The question and the
// key pressed are written on `out`: standard error when standard output
// carries JSON.
bool ask_overwrite(const std::string& path, std::FILE* out) {
    std::fprintf(out, tool_text("%s exists. Overwrite it (Y/N)? "), host::shown_text(path).c_str());
    std::fflush(out);
    for (;;) {
        const int key = console_read_key();
        if (key >= 0) std::fputc(key, out);
        if (key == 'Y' || key == 'y' || key == 'N' || key == 'n' || key < 0) {
            std::fputc('\n', out);
            std::fflush(out);
            return key == 'Y' || key == 'y';
        }
        std::fflush(out);
    }
}

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The areas of the handshake dump, in its order, each read whole (a tone's
// padding too: the dump holds it).
struct AreaRead {
    const d10::Area* area;
    std::vector<Span> requests;
    std::vector<std::vector<std::uint8_t>> answers;  // one for each request
    std::vector<bool> read;
};

template <class Runs>
void add_dump_areas(const Runs& runs, std::vector<AreaRead>& areas) {
    for (const d10::DumpRun& run : runs)
        for (const d10::Area& area : d10::memory_areas)
            if (area.start >= run.start && area.end() <= run.end())
                areas.push_back({&area, midi::cut_requests({{area.start, area.size()}}), {}, {}});
}

std::vector<AreaRead> dump_areas() {
    std::vector<AreaRead> areas;
    add_dump_areas(d10::handshake_dump_runs, areas);
    return areas;
}

// A D-20 answers for its own areas, a D-10 has none and answers nothing
// there: one request, not counted among the backup's, tells them apart.
// It is asked only after every area of the backup was answered, on a link
// just shown to carry every answer, so two attempts are enough: ten, as a
// backup's request has, kept every D-10 owner waiting for nine more
// answer waits at the end of each backup.
constexpr int D20_PROBE_ATTEMPTS = 2;

bool answers_for_d20_areas(int unit) {
    midi::Reader probe(unit);
    std::vector<std::uint8_t> answer;
    return probe.read({d10::d20_dump_runs[0].start, 1}, answer, D20_PROBE_ATTEMPTS) ==
           ReadResult::read;
}

class Backup {
  public:
    explicit Backup(midi::Reader& reader) : reader_(reader) {}

    // False when the synthesizer has answered nothing at all, or has
    // stopped answering.
    bool first_reading(AreaRead& area);
    bool second_reading(AreaRead& area);
    int failed() const { return failed_; }
    int settled() const { return settled_; }

  private:
    void note_failure(ReadResult result, const Span& request);
    // The synthesizer has stopped answering (said on standard error).
    bool gone_silent() const;

    midi::Reader& reader_;
    host::AreaProgress progress_;
    int failed_ = 0;
    int settled_ = 0;
};

void Backup::note_failure(ReadResult result, const Span& request) {
    // A device that floods the program is no silent synthesizer.
    if (result == ReadResult::unanswered) ports::host_check_interface_input();
    ++failed_;
    if (result == ReadResult::unanswered)
        progress_.line(formatted(tool_text("  no valid answer to %s in %d attempts"),
                                 host::request_text(request).c_str(), REQUEST_ATTEMPTS));
    else
        progress_.line(formatted(tool_text("  no two answers to %s agreed"),
                                 host::request_text(request).c_str()));
}

bool Backup::gone_silent() const {
    if (!reader_.gone_silent()) return false;
    fail_line(formatted(
        tool_text("the synthesizer stopped answering: no valid answer to %d data requests in a "
                  "row %s"),
        midi::SILENT_REQUESTS,
        ports::no_answer_check(reader_.unit(), ports::SynthScreen::play_mode).c_str()));
    return true;
}

// The bytes of the requests that were read: a request that was not is not
// counted, as memcomp counts only the bytes it compared.
std::uint32_t bytes_read(const AreaRead& area) {
    std::uint32_t bytes = 0;
    for (std::size_t i = 0; i < area.requests.size(); ++i)
        if (area.read[i]) bytes += area.requests[i].size;
    return bytes;
}

// "1 request", "19 requests"
std::string requests_text(std::size_t requests) {
    return count_text(requests, translatable("%lu request"), translatable("%lu requests"));
}

bool Backup::first_reading(AreaRead& area) {
    std::uint32_t done = 0;
    const int failed_before = failed_;
    area.answers.resize(area.requests.size());
    area.read.assign(area.requests.size(), false);
    for (std::size_t i = 0; i < area.requests.size(); ++i) {
        progress_.show(*area.area, done, area.area->size());
        const ReadResult result = reader_.read(area.requests[i], area.answers[i]);
        done += area.requests[i].size;
        if (result == ReadResult::read)
            area.read[i] = true;
        else
            note_failure(result, area.requests[i]);
        if (reader_.answered() == 0) {
            fail_line(formatted(
                tool_text("the synthesizer answers no data requests %s"),
                ports::no_answer_check(reader_.unit(), ports::SynthScreen::play_mode).c_str()));
            return false;
        }
        if (gone_silent()) return false;
    }
    progress_.line(formatted(
        tool_text("%-24s %s  %5u bytes read, %s%s"), area.area->name,
        d10::seven_bit_text(area.area->start).c_str(), static_cast<unsigned>(bytes_read(area)),
        requests_text(area.requests.size()).c_str(),
        failed_ > failed_before
            ? formatted(tool_text(", %u not read"), static_cast<unsigned>(failed_ - failed_before))
                  .c_str()
            : ""));
    return true;
}

bool Backup::second_reading(AreaRead& area) {
    std::uint32_t done = 0;
    const int failed_before = failed_;
    const int settled_before = settled_;
    for (std::size_t i = 0; i < area.requests.size(); ++i) {
        progress_.show(*area.area, done, area.area->size());
        done += area.requests[i].size;
        if (!area.read[i]) continue;
        const Span& request = area.requests[i];
        std::vector<std::uint8_t> again;
        ReadResult result = reader_.read(request, again);
        if (result == ReadResult::read && again != area.answers[i]) {
            // Two readings disagree: a third one (or more) decides.
            int more_reads = 0;
            result =
                reader_.confirm(request, {area.answers[i], again}, area.answers[i], more_reads);
            if (result == ReadResult::read) {
                ++settled_;
                progress_.line(formatted(
                    tool_text("  two readings of %s differed; settled by reading it again"),
                    host::request_text(request).c_str()));
            }
        }
        if (result != ReadResult::read) {
            area.read[i] = false;
            note_failure(result, request);
            if (gone_silent()) return false;
        }
    }
    progress_.line(formatted(
        tool_text("%-24s %s  %5u bytes read again, %s%s%s"), area.area->name,
        d10::seven_bit_text(area.area->start).c_str(), static_cast<unsigned>(bytes_read(area)),
        requests_text(area.requests.size()).c_str(),
        failed_ == failed_before ? tool_text(", equal")
                                 : formatted(tool_text(", %u not proven"),
                                             static_cast<unsigned>(failed_ - failed_before))
                                       .c_str(),
        settled_ > settled_before ? formatted(tool_text(" (%u settled)"),
                                              static_cast<unsigned>(settled_ - settled_before))
                                        .c_str()
                                  : ""));
    return true;
}

}  // namespace

d10::Bytes dump_file_bytes(const d10::MemoryImage& image, bool d20) {
    return d10::handshake_dump(image, d10::DEFAULT_DEVICE, d20);
}

d10::Bytes syx_file_bytes(const d10::MemoryImage& image, std::uint8_t device, bool d20) {
    // In the handshake dump's order, as memconv makes a .syx of memgrab's
    // file: one form of the same memory, whichever tool writes it.
    std::vector<d10::Bytes> messages;
    std::vector<d10::DumpRun> runs(std::begin(d10::handshake_dump_runs),
                                   std::end(d10::handshake_dump_runs));
    if (d20) runs.insert(runs.end(), std::begin(d10::d20_dump_runs), std::end(d10::d20_dump_runs));
    for (const d10::DumpRun& run : runs) {
        std::vector<std::uint8_t> data(run.size);
        for (std::uint32_t i = 0; i < run.size; ++i) data[i] = image.read(run.start + i);
        d10::append_dt1_packets(messages, device, run.start, data.data(), data.size());
    }
    return d10::join_messages(messages);
}

int memread_main(int argc, char** argv) {
    host::choose_tool_language();
    const ports::CommandLine line =
        ports::parse_command_line("memread", argc, argv, ports::WITH_VERIFY,
                                  std::string(tool_text(USAGE)) + tool_text(PORT_OPTIONS_HELP) +
                                      exit_codes_help(EXIT_ROWS_QUESTION | EXIT_ROWS_INTERFACE));

    const std::string& name = line.name;
    const bool syx = ends_with_syx(name);
    std::string path = name;
    if (!syx) {
        const d10::DumpName made = d10::dump_name(name);
        if (!made.accepted()) {
            fail_line(formatted(tool_text("\"%s\": a dump file's name has no extension or ends "
                                          "in .INT (a name ending in .syx gives a .syx file)"),
                                name.c_str()));
            return 1;
        }
        path = made.name;
    }

    // The file is held from here to the end: a second program writing it
    // is refused now, before any question.
    std::string claim_error;
    const host::Claim claim = host::claim_file(path, output, claim_error);
    if (claim == host::Claim::busy) {
        fail_line(formatted(tool_text("\"%s\" is being written by another program (\"%s.partial\" "
                                      "is held); nothing was read"),
                            path.c_str(), output.target.c_str()));
        return 1;
    }
    const host::DiscardAtEnd discard{output};
    add_interrupt_cleanup(remove_temporary);
    std::atexit(remove_temporary);

    // What --json says of the run, whichever way it ends.
    banks::Json result;
    result["file"] = path;
    result["unit"] = line.unit;
    auto json_result = [&](bool written, std::size_t bytes, int requests, int unread) {
        if (!line.json) return;
        result["written"] = written;
        result["bytes"] = bytes;
        result["requests"] = requests;
        result["unread_requests"] = unread;
        result["verified"] = written && line.verify;
        std::printf("%s\n", banks::json_line(result).c_str());
    };

    const Existing existing = existing_file(path);
    if (existing == Existing::not_writable || existing == Existing::directory) {
        fail_line(formatted(tool_text("cannot write \"%s\": %s"), path.c_str(),
                            std::strerror(existing == Existing::directory ? EISDIR : EACCES)));
        return 1;
    }
    if (existing == Existing::writable) {
        // Before the question, not behind the answer.
        {
            ports::InterfaceFailure failure;
            if (!ports::host_open_interface(line.port, failure))
                return ports::report_interface_failure(failure);
        }
        if (!ask_overwrite(path, line.json ? stderr : stdout)) {
            json_result(false, 0, 0, 0);
            return 0;
        }
        older_backup = path;
        std::atexit(say_older_backup_kept);
    }

    // Nothing is written at `path` until the whole memory has been read: an
    // older backup of the name stays as it was on every other way out.
    std::string error;
    if (claim != host::Claim::claimed || !host::open_placed_file(output, error)) {
        fail_line(formatted(tool_text("cannot write in \"%s\": %s"),
                            directory_of(output.target).c_str(),
                            (claim != host::Claim::claimed ? claim_error : error).c_str()));
        return 1;
    }

    if (line.json) host::set_progress_lines(false);
    midi::Reader reader(line.unit);
    {
        ports::InterfaceFailure failure;
        if (!ports::host_open_interface(line.port, failure))
            return ports::report_interface_failure(failure);
    }
    setup_interface();
    Backup backup(reader);
    std::vector<AreaRead> areas = dump_areas();
    bool listening = true;
    for (AreaRead& area : areas) {
        if (!(listening = backup.first_reading(area))) break;
    }
    // A D-20's own areas too, when the synthesizer answers for them.
    const bool d20 = listening && backup.failed() == 0 && answers_for_d20_areas(line.unit);
    if (d20) {
        const std::size_t first = areas.size();
        add_dump_areas(d10::d20_dump_runs, areas);
        for (std::size_t a = first; a < areas.size() && listening; ++a)
            listening = backup.first_reading(areas[a]);
    }
    if (listening && line.verify && backup.failed() == 0)
        for (AreaRead& area : areas)
            if (!(listening = backup.second_reading(area))) break;

    if (!listening || backup.failed() > 0) {
        remove_temporary();
        older_backup.clear();  // the line below says it
        const unsigned failed = static_cast<unsigned>(backup.failed());
        fail_line(formatted(
            existing == Existing::writable
                ? tool_plural(failed,
                              translatable("\"%s\" not written: %u request could not be read (the "
                                           "old file is as it was)"),
                              translatable("\"%s\" not written: %u requests could not be read (the "
                                           "old file is as it was)"))
                : tool_plural(failed,
                              translatable("\"%s\" not written: %u request could not be read"),
                              translatable("\"%s\" not written: %u requests could not be read")),
            path.c_str(), failed));
        json_result(false, 0, reader.requests(), static_cast<int>(backup.failed()));
        return 1;
    }

    d10::MemoryImage image;
    for (const AreaRead& area : areas)
        for (std::size_t i = 0; i < area.requests.size(); ++i)
            for (std::uint32_t b = 0; b < area.requests[i].size; ++b)
                image.write(area.requests[i].start + b, area.answers[i][b]);
    const d10::Bytes bytes =
        syx ? syx_file_bytes(image, device_id, d20) : dump_file_bytes(image, d20);
    if (!host::write_all(output.fd, bytes.data(), bytes.size(), error) ||
        !host::place_file(output, true, error)) {
        remove_temporary();
        older_backup.clear();  // a failed sync may come after the rename
        fail_line(formatted(tool_text("cannot write \"%s\": %s"), path.c_str(), error.c_str()));
        json_result(false, 0, reader.requests(), 0);
        return 1;
    }
    older_backup.clear();  // replaced by the new backup
    if (line.json) {
        json_result(true, bytes.size(), reader.requests(), 0);
        return 0;
    }
    std::printf(tool_text("Wrote %s: %zu bytes, the memory read in %d requests%s.\n"),
                host::shown_text(path).c_str(), bytes.size(), reader.requests(),
                line.verify ? tool_text(", every byte read twice alike") : "");
    return 0;
}

}  // namespace memread
