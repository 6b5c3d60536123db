#include "memload/memload.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "banks/bank_json.h"
#include "d10/bank.h"
#include "d10/records.h"
#include "host/catalog.h"
#include "host/command_line.h"
#include "host/console.h"
#include "host/files.h"
#include "host/interrupt.h"
#include "host/progress.h"
#include "host/run_summary.h"
#include "memload/audition.h"
#include "midi/exclusive.h"
#include "midi/mpu.h"
#include "ports/interface.h"
#include "ports/mpu401.h"
#include "ports/no_answer.h"
#include "ports/port_options.h"
#include "ports/unit_command_line.h"

namespace memload {

namespace {

// As memprep sends a record: the first sending and four more.
constexpr int SENDS = 5;
// Read-back passes over the whole run after a disturbed one, the last
// reading only.
constexpr int CLOSING_PASSES = 3;
// The most data bytes one DT1 carries.
constexpr std::uint32_t PIECE_BYTES = 256;

const char* const USAGE = host::translatable(
    "Usage: memload [OPTION]... FILE\n"
    "Writes the memory data of FILE into a Roland D-10/D-20 without a step on its\n"
    "panel: record by record with DT1 messages (tones first, then timbres, patches,\n"
    "the rhythm set-up and the system area), each read back by data request and\n"
    "sent again until it reads back equal, five times in all.\n"
    "\n"
    "FILE is a dump file (.INT, as memgrab and memread write it), a .syx, a\n"
    "Standard MIDI File (.mid), a set file (.tmb, .ptc), or memconv's text form\n"
    "(.d10) or its JSON (.json); the content decides, for JSON the name.\n"
    "The whole file is checked before anything is sent.\n"
    "\n"
    "  --only SELECTION  part of FILE: an area (system, timbres, patches, tones,\n"
    "                    rhythm), optionally with panel numbers: tones:i01-i08,\n"
    "                    patches:A-11..A-18; several joined by commas\n"
    "  --audition        hear the file's patches (or tones) one at a time, sent\n"
    "                    into the temporary areas, memory left as it was: keys n\n"
    "                    the next, p the one before, q the end\n"
    "  -u, --unit N      the synthesizer's unit number, 17 to 32 (default 17)\n"
    "  -n, --dry-run     list the records that would be written; send nothing\n"
    "  -h, --help        show this help\n"
    "  --version         show the version\n"
    "\n"
    "The synthesizer must be in its play mode, with Memory Protect off and\n"
    "exclusive reception on. MPU_PORT chooses the MIDI interface (default: the\n"
    "built-in simulated D-10).\n"
    "0 means every record was written and read back equal.\n"
    "\n");

void fail_line(const std::string& text) {
    host::error_line("memload", text);
}

// What Ctrl-C (SIGTERM, SIGHUP) leaves in the synthesizer, said in the
// program's own line in place of the bare "interrupted".
host::AreaProgress* interrupted_progress = nullptr;
std::string interrupted_text;
void note_interrupted(const char*) {
    if (interrupted_progress != nullptr) interrupted_progress->clear();
    fail_line(interrupted_text);
}

struct Options {
    std::optional<std::string> only;
    int unit = 17;
    bool dry_run = false;
    bool audition = false;
    std::string path;
    ports::PortOption port;  // --port
};

Options parse_command_line(int argc, char** argv) {
    enum Key { ONLY, UNIT, DRY_RUN, AUDITION };
    Options options;
    const std::string help = std::string(host::tool_text(USAGE)) +
                             host::tool_text(ports::PORT_OPTIONS_HELP) +
                             host::exit_codes_help(host::EXIT_ROWS_INTERFACE);
    const std::vector<std::string> names =
        host::parse_options("memload", argc, argv,
                            ports::with_port_options({{"only", 0, "SELECTION", ONLY},
                                                      {"unit", 'u', "N", UNIT},
                                                      {"dry-run", 'n', nullptr, DRY_RUN},
                                                      {"audition", 0, nullptr, AUDITION}}),
                            help, [&](int key, const std::string& value) -> std::string {
                                if (ports::take_port_option(key, value, options.port)) return "";
                                if (key == ONLY) return ports::take_only(value, options.only);
                                if (key == AUDITION) {
                                    options.audition = true;
                                } else if (key == DRY_RUN) {
                                    options.dry_run = true;
                                } else {
                                    return ports::take_unit(value, options.unit);
                                }
                                return "";
                            });
    if (names.size() != 1)
        host::refuse_command_line("memload", names.empty()
                                                 ? host::tool_text("no file named")
                                                 : host::tool_text("more than one file named"));
    options.path = names[0];
    return options;
}

// The order of writing: see plan_records.
std::vector<const d10::Area*> writing_order() {
    std::vector<const d10::Area*> order = {&d10::TONE_MEMORY, &d10::TIMBRE_MEMORY,
                                           &d10::PATCH_MEMORY, &d10::RHYTHM_SETUP,
                                           &d10::SYSTEM_AREA};
    for (const bool d20_only : {false, true})
        for (const d10::Area& area : d10::memory_areas)
            if (area.d20_only == d20_only &&
                std::none_of(order.begin(), order.end(),
                             [&](const d10::Area* taken) { return taken->start == area.start; }))
                order.push_back(&area);
    return order;
}

std::vector<std::uint8_t> image_bytes(const d10::MemoryImage& image, const midi::Span& piece) {
    std::vector<std::uint8_t> bytes(piece.size);
    for (std::uint32_t i = 0; i < piece.size; ++i) bytes[i] = image.read(piece.start + i);
    return bytes;
}

// "128 patches and 64 tones", by area in the memory map's order.
std::string records_text(const std::map<std::uint32_t, std::uint32_t>& by_area) {
    using host::count_text;
    using host::translatable;
    std::vector<std::string> parts;
    for (const d10::Area& area : d10::memory_areas) {
        const auto it = by_area.find(area.start);
        if (it == by_area.end() || it->second == 0) continue;
        const std::uint32_t n = it->second;
        if (area.start == d10::TIMBRE_MEMORY.start)
            parts.push_back(count_text(n, translatable("%lu timbre"), translatable("%lu timbres")));
        else if (area.start == d10::PATCH_MEMORY.start)
            parts.push_back(count_text(n, translatable("%lu patch"), translatable("%lu patches")));
        else if (area.start == d10::TONE_MEMORY.start)
            parts.push_back(count_text(n, translatable("%lu tone"), translatable("%lu tones")));
        else if (area.start == d10::RHYTHM_SETUP.start)
            parts.push_back(
                count_text(n, translatable("%lu rhythm key"), translatable("%lu rhythm keys")));
        else if (area.start == d10::SYSTEM_AREA.start)
            parts.push_back(host::tool_text("the system area"));
        else if (area.record_count == 1)
            parts.push_back(host::formatted(host::tool_text("the %s"), area.name));
        else
            parts.push_back(
                host::formatted(host::tool_plural(n, translatable("%u record of the %s"),
                                                  translatable("%u records of the %s")),
                                static_cast<unsigned>(n), area.name));
    }
    if (parts.empty()) return host::tool_text("no records");
    // "A, B and C"
    std::string text = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i)
        text = host::formatted(
            i + 1 == parts.size() ? host::tool_text("%s and %s") : host::tool_text("%s, %s"),
            text.c_str(), parts[i].c_str());
    return text;
}

std::string seconds_text(std::uint64_t microseconds) {
    // A record or two takes hundredths of a second: not "0.0 s" (as
    // host::duration_text shows times, in the tools' language).
    const double seconds = static_cast<double>(microseconds) / 1e6;
    return host::run_time_text(host::formatted(
        microseconds < 950000 ? host::tool_text("%.2f s") : host::tool_text("%.1f s"), seconds));
}

enum class Outcome { verified, differs, unanswered };

// The record's read-back compared with `target`: the file, or for a record
// the file does not write, what the synthesizer held before the load.
Outcome read_back(const d10::MemoryImage& target, const Record& record, midi::Reader& reader) {
    Outcome outcome = Outcome::verified;
    for (const midi::Span& piece : record.pieces) {
        std::vector<std::uint8_t> answer;
        if (reader.read(piece, answer) != midi::ReadResult::read) {
            // A device that floods the program is no silent synthesizer.
            ports::host_check_interface_input();
            return Outcome::unanswered;
        }
        if (answer != image_bytes(target, piece)) outcome = Outcome::differs;
    }
    return outcome;
}

// The record sent and read back until it reads back equal, SENDS times at
// most; `sends` counts the sendings.
Outcome write_record(const d10::MemoryImage& target, const Record& record, midi::Reader& reader,
                     int& sends) {
    Outcome outcome = Outcome::unanswered;
    sends = 0;
    while (sends < SENDS) {
        ++sends;
        for (const midi::Span& piece : record.pieces) {
            const std::vector<std::uint8_t> bytes = image_bytes(target, piece);
            const std::vector<std::int16_t> data(bytes.begin(), bytes.end());
            const d10::SevenBitAddress seven = d10::seven_bit_address(piece.start);
            midi::send_dt1({seven.high, seven.middle, seven.low},
                           static_cast<std::int16_t>(data.size()), data.data());
        }
        outcome = read_back(target, record, reader);
        // Nothing answers at all, or no longer: the other sends would wait
        // alike.
        if (outcome == Outcome::verified || reader.answered() == 0 || reader.gone_silent()) break;
    }
    return outcome;
}

// How a record is named from the bytes of `image` (see record_text).
std::string image_record_text(const d10::MemoryImage& image, const Record& record) {
    std::vector<std::uint8_t> bytes(record.area->record_bytes);
    const std::uint32_t start = d10::record_address(*record.area, record.number);
    for (std::uint32_t i = 0; i < bytes.size(); ++i) bytes[i] = image.read(start + i);
    std::string text = d10::area_record_label(*record.area, record.number);
    const std::string name = d10::record_name(*record.area, bytes.data());
    if (!name.empty()) text += " " + name;
    return text;
}

// What the synthesizer holds in its memory areas (the ones a backup holds)
// outside the bytes the file writes, which the load must leave as it was.
// A DT1 whose address was damaged on the cable under a right checksum (two
// changes that cancel, a relay that rewrites it) stores its data where that
// address points, and nothing the synthesizer sends tells of it: only a
// reading of what the load did not mean to change, made before the first
// DT1 and again at the end, shows it. The temporary areas are left out:
// the synthesizer rewrites them itself whenever a patch or timbre is
// chosen, on its panel or by a program change.
class Guard {
  public:
    explicit Guard(const std::vector<Record>& records) : kept_(d10::SYSTEM_AREA.end(), false) {
        std::vector<bool> written(kept_.size(), false);
        for (const Record& record : records)
            for (const midi::Span& piece : record.pieces)
                for (std::uint32_t at = piece.start; at < piece.end(); ++at) written[at] = true;
        std::vector<midi::Span> spans;
        for (const d10::Area& area : d10::d10_memory_areas) {
            if (!in_backup(area)) continue;
            for (const midi::Span& span :
                 midi::record_spans(area, [&](std::uint32_t at) { return !written[at]; })) {
                spans.push_back(span);
                for (std::uint32_t at = span.start; at < span.end(); ++at) kept_[at] = true;
            }
        }
        // Read as memread reads the memory, 256 addresses a request at most.
        requests_ = midi::cut_requests(spans);
    }

    bool empty() const { return requests_.empty(); }
    const d10::MemoryImage& before() const { return before_; }

    // The reading before the load, each request read twice and, when the
    // two answers differ, again until two agree: a blind fault in one
    // answer (two changes that cancel in its checksum) would otherwise be
    // taken for what the synthesizer held, and written back at the end.
    // False at the first request without two valid answers that agree,
    // which `failed` then names.
    bool read_before(midi::Reader& reader, host::AreaProgress& progress, midi::Span& failed) {
        for (std::size_t n = 0; n < requests_.size(); ++n) {
            progress.show(host::formatted(
                host::tool_text("Reading what the file does not write, request %zu of %zu"), n + 1,
                requests_.size()));
            const midi::Span& request = requests_[n];
            std::vector<std::uint8_t> first;
            std::vector<std::uint8_t> second;
            midi::ReadResult result = reader.read(request, first);
            if (result == midi::ReadResult::read) result = reader.read(request, second);
            if (result == midi::ReadResult::read && first != second) {
                int more_reads = 0;
                result = reader.confirm(request, {first, second}, first, more_reads);
            }
            if (result != midi::ReadResult::read) {
                failed = request;
                return false;
            }
            for (std::uint32_t i = 0; i < request.size; ++i)
                before_.write(request.start + i, first[i]);
        }
        return true;
    }

    // The reading at the end, compared with the one before: the records in
    // which a byte changed, each with the bytes the file does not write as
    // its pieces; `unanswered` gets the requests without a valid answer.
    std::vector<Record> changed(midi::Reader& reader, host::AreaProgress& progress,
                                std::vector<midi::Span>& unanswered) {
        std::vector<Record> records;
        for (std::size_t n = 0; n < requests_.size(); ++n) {
            progress.show(host::formatted(
                host::tool_text("Reading back what the file does not write, request %zu of %zu"),
                n + 1, requests_.size()));
            const midi::Span& request = requests_[n];
            std::vector<std::uint8_t> answer;
            if (reader.read(request, answer) != midi::ReadResult::read) {
                unanswered.push_back(request);
                if (reader.gone_silent()) break;
                continue;
            }
            for (std::uint32_t i = 0; i < request.size; ++i) {
                const std::uint32_t at = request.start + i;
                if (!kept_[at] || answer[i] == before_.read(at)) continue;
                const d10::Area* area = d10::find_area(at);
                const std::uint32_t number = (at - area->start) / area->stride;
                if (!records.empty() && records.back().area == area &&
                    records.back().number == number)
                    continue;
                records.push_back(kept_record(*area, number));
            }
        }
        return records;
    }

  private:
    static bool in_backup(const d10::Area& area) {
        for (const d10::DumpRun& run : d10::handshake_dump_runs)
            if (area.start >= run.start && area.end() <= run.end()) return true;
        return false;
    }

    // The bytes of a record that the file does not write.
    Record kept_record(const d10::Area& area, std::uint32_t number) const {
        Record record{&area, number, {}};
        const std::uint32_t start = d10::record_address(area, number);
        for (std::uint32_t at = start; at < start + area.record_bytes; ++at) {
            if (!kept_[at]) continue;
            midi::Span* last = record.pieces.empty() ? nullptr : &record.pieces.back();
            if (last != nullptr && last->end() == at && last->size < PIECE_BYTES)
                ++last->size;
            else
                record.pieces.push_back({at, 1});
        }
        return record;
    }

    std::vector<bool> kept_;  // by linear address: a byte the load leaves as it was
    std::vector<midi::Span> requests_;
    d10::MemoryImage before_;
};

std::string hint(int unit, bool answered) {
    char checks[512];
    std::snprintf(checks, sizeof checks,
                  host::tool_text("is it at unit %d, connected both ways, with Memory Protect off "
                                  "and exclusive reception on, and in its play mode?"),
                  unit);
    char text[1024];
    // What came back tells which way to look, as the other programs say it.
    const ports::MidiInHeard heard = ports::midi_in_heard();
    if (!answered && heard == ports::MidiInHeard::nothing)
        std::snprintf(
            text, sizeof text,
            host::tool_text("the synthesizer answers no data requests (nothing came back at all: "
                            "%s)"),
            checks);
    else if (!answered && heard == ports::MidiInHeard::active_sensing_only)
        std::snprintf(text, sizeof text,
                      host::tool_text("the synthesizer answers no data requests (only its active "
                                      "sensing came back, so the cable from it works: %s)"),
                      checks);
    else if (!answered && heard == ports::MidiInHeard::own_messages_only)
        std::snprintf(text, sizeof text,
                      host::tool_text("the synthesizer answers no data requests (only the "
                                      "program's own messages came back, unchanged: a loop in "
                                      "the cabling, MIDI thru on the interface or a port that "
                                      "echoes (Midi Through) sends them back; %s)"),
                      checks);
    else if (!answered)
        std::snprintf(text, sizeof text,
                      host::tool_text("the synthesizer answers no data requests (%s)"), checks);
    else
        std::snprintf(text, sizeof text,
                      host::tool_text("the first record never read back equal in %d sends (%s)"),
                      SENDS, checks);
    return text;
}

}  // namespace

std::uint32_t Record::bytes() const {
    std::uint32_t total = 0;
    for (const midi::Span& piece : pieces) total += piece.size;
    return total;
}

std::string record_text(const d10::CheckedBank& bank, const Record& record) {
    return image_record_text(bank.bank.image, record);
}

bool named_as_not_verified(const std::string& out, const d10::CheckedBank& bank,
                           const Record& record) {
    const std::string start = record_text(bank, record) + ": ";
    for (std::size_t at = out.find(start); at != std::string::npos; at = out.find(start, at + 1))
        if (at == 0 || out[at - 1] == '\n') return true;
    return false;
}

std::vector<Record> plan_records(const d10::CheckedBank& bank, const d10::Selection* only) {
    std::vector<Record> records;
    for (const d10::Area* area : writing_order()) {
        for (std::uint32_t number = 0; number < area->record_count; ++number) {
            Record record{area, number, {}};
            const std::uint32_t start = d10::record_address(*area, number);
            for (std::uint32_t at = start; at < start + area->record_bytes; ++at) {
                if (!bank.compared(*area, at) || (only != nullptr && !only->contains(at))) continue;
                midi::Span* last = record.pieces.empty() ? nullptr : &record.pieces.back();
                if (last != nullptr && last->end() == at && last->size < PIECE_BYTES)
                    ++last->size;
                else
                    record.pieces.push_back({at, 1});
            }
            if (!record.pieces.empty()) records.push_back(std::move(record));
        }
    }
    return records;
}

int memload_main(int argc, char** argv) {
    host::choose_tool_language();
    const Options options = parse_command_line(argc, argv);
    std::string error;
    std::optional<d10::Selection> only;
    if (options.only) only = d10::Selection::parse(*options.only, error);

    // The whole file is read and checked before the interface is touched.
    const std::string& path = options.path;
    d10::CheckedBank bank;
    if (!banks::load_checked_any_bank(path, bank, error)) {
        fail_line(host::formatted(host::tool_text("%s: %s; nothing written"), path.c_str(),
                                  error.c_str()));
        return 1;
    }
    if (options.audition)
        return audition(path, bank.bank, only ? &*only : nullptr, options.unit, options.dry_run,
                        options.port);
    // A dump that lacks bytes of a record it holds (a DAT that lost a 00 on
    // the cable) would write that record shifted or cut short.
    for (const d10::Area& area : d10::memory_areas)
        for (std::uint32_t at = area.start; at < area.end(); ++at)
            if (bank.missing(area, at) && (!only || only->contains(at))) {
                const std::uint32_t number = (at - area.start) / area.stride;
                const std::string label = d10::area_record_label(area, number);
                fail_line(
                    bank.frame_note.empty()
                        ? host::formatted(
                              host::tool_text("%s: %s is only partly in the dump; nothing "
                                              "written"),
                              path.c_str(), label.c_str())
                        : host::formatted(host::tool_text("%s: %s is only partly in the dump (%s); "
                                                          "nothing written"),
                                          path.c_str(), label.c_str(), bank.frame_note.c_str()));
                return 1;
            }
    const std::vector<Record> records = plan_records(bank, only ? &*only : nullptr);
    if (records.empty()) {
        fail_line(only ? host::formatted(host::tool_text("%s: nothing of the file in the "
                                                         "selection \"%s\"; nothing written"),
                                         path.c_str(), options.only->c_str())
                       : host::formatted(host::tool_text("%s: no record to write; nothing written"),
                                         path.c_str()));
        return 1;
    }
    if (bank.not_compared_bytes > 0)
        std::printf(
            host::tool_text("%u bytes for areas outside the D-10's memory (%s): not written\n"),
            static_cast<unsigned>(bank.not_compared_bytes), bank.not_compared_areas.c_str());

    std::map<std::uint32_t, std::uint32_t> by_area;
    std::uint32_t total_bytes = 0;
    for (const Record& record : records) total_bytes += record.bytes();

    if (options.dry_run) {
        for (const Record& record : records) {
            ++by_area[record.area->start];
            std::printf(host::tool_text("%s  %s  %u bytes\n"), record_text(bank, record).c_str(),
                        d10::seven_bit_text(record.pieces.front().start).c_str(),
                        static_cast<unsigned>(record.bytes()));
        }
        std::printf(host::tool_text("Would write %s (%u bytes); nothing sent.\n"),
                    records_text(by_area).c_str(), static_cast<unsigned>(total_bytes));
        return 0;
    }

    midi::Reader reader(options.unit);
    {
        ports::InterfaceFailure failure;
        if (!ports::host_open_interface(options.port, failure))
            return ports::report_interface_failure(failure);
    }
    midi::setup_interface();
    host::AreaProgress progress;
    interrupted_progress = &progress;
    interrupted_text = host::tool_text("interrupted; nothing written");
    host::set_interrupt_note(note_interrupted);
    const std::uint64_t start_us = host::run_clock_us();
    Guard guard(records);
    midi::Span unread{};
    if (!guard.empty() && !guard.read_before(reader, progress, unread)) {
        // A device that floods the program is no silent synthesizer.
        ports::host_check_interface_input();
        progress.line(host::formatted(
            host::tool_text("%s, which the file does not write: no two valid answers agreed"),
            host::request_text(unread).c_str()));
        fail_line(reader.answered() == 0
                      ? hint(options.unit, false) + host::tool_text("; nothing written")
                      : host::tool_text("what the file does not write could not be read before "
                                        "the load, so nothing could prove the load left it as it "
                                        "was; nothing written"));
        return 1;
    }
    interrupted_text = host::formatted(
        host::tool_text("interrupted: the synthesizer now holds part of %s; memload it again to "
                        "finish, or memcomp it to see what differs"),
        path.c_str());
    // The synthesizer stopped answering in the middle: the rest would wait
    // through every request alike.
    const auto stop_unanswered = [&] {
        ports::host_check_interface_input();
        fail_line(host::formatted(
            host::tool_text("the synthesizer stopped answering: no valid answer to %d data "
                            "requests in a row %s; it now holds part of %s: memload it again to "
                            "finish, or memcomp it to see what differs"),
            midi::SILENT_REQUESTS,
            ports::no_answer_check(options.unit, ports::SynthScreen::play_mode).c_str(),
            path.c_str()));
        return 1;
    };
    const std::uint64_t write_start_us = host::run_clock_us();
    std::uint32_t done_bytes = 0;
    std::vector<bool> verified(records.size(), false);
    const auto name_failure = [&](const Record& record, Outcome outcome, int sends) {
        using host::translatable;
        progress.line(host::formatted(
            outcome == Outcome::unanswered
                ? host::tool_plural(
                      sends, translatable("%s: no valid answer to its read-back in %d send"),
                      translatable("%s: no valid answer to its read-back in %d sends"))
                : host::tool_plural(sends, translatable("%s: did not read back equal in %d send"),
                                    translatable("%s: did not read back equal in %d sends")),
            record_text(bank, record).c_str(), sends));
    };
    for (std::size_t n = 0; n < records.size(); ++n) {
        const Record& record = records[n];
        const std::string label = d10::area_record_label(*record.area, record.number);
        if (done_bytes > 0) {
            const double per_byte =
                static_cast<double>(host::run_clock_us() - write_start_us) / done_bytes;
            progress.show(host::formatted(
                host::tool_text("Writing record %zu of %zu (%s), %ld s left"), n + 1,
                records.size(), label.c_str(),
                static_cast<long>(per_byte * (total_bytes - done_bytes) / 1e6 + 0.5)));
        } else {
            progress.show(host::formatted(host::tool_text("Writing record %zu of %zu (%s)"), n + 1,
                                          records.size(), label.c_str()));
        }

        int sends = 0;
        const Outcome outcome = write_record(bank.bank.image, record, reader, sends);
        done_bytes += record.bytes();
        if (outcome == Outcome::verified) {
            verified[n] = true;
            continue;
        }
        name_failure(record, outcome, sends);
        if (n == 0) {
            fail_line(hint(options.unit, reader.answered() > 0) +
                      host::tool_text("; nothing more written"));
            return 1;
        }
        if (reader.gone_silent()) return stop_unanswered();
    }

    // A DT1 damaged on the cable in its address, its checksum still right,
    // stores its data at another address: over a record verified before,
    // or one the file does not write. Nothing but a reading shows it, so
    // after every run each verified record is read back once more, and what
    // the file does not write is read again and compared with the reading
    // before the load. A record that differs is written again (the file's
    // bytes, or what it held before), and the pass is made once more; the
    // last pass only reads, so what it finds equal stays so.
    std::uint32_t outside_failed = 0;
    bool disturbed = true;
    for (int pass = 1; disturbed && pass <= CLOSING_PASSES; ++pass) {
        disturbed = false;
        for (std::size_t n = 0; n < records.size(); ++n) {
            if (!verified[n]) continue;
            progress.show(host::formatted(
                host::tool_text("Reading back record %zu of %zu once more (%s)"), n + 1,
                records.size(),
                d10::area_record_label(*records[n].area, records[n].number).c_str()));
            const Outcome read = read_back(bank.bank.image, records[n], reader);
            if (read == Outcome::verified) continue;
            if (reader.gone_silent()) return stop_unanswered();
            disturbed = true;
            if (pass == CLOSING_PASSES) {
                verified[n] = false;
                progress.line(host::formatted(
                    read == Outcome::unanswered
                        ? host::tool_text("%s: no valid answer to its last read-back")
                        : host::tool_text("%s: no longer read back equal at the end"),
                    record_text(bank, records[n]).c_str()));
                continue;
            }
            int sends = 0;
            const Outcome outcome = write_record(bank.bank.image, records[n], reader, sends);
            if (outcome == Outcome::verified) continue;
            verified[n] = false;
            name_failure(records[n], outcome, sends);
            if (reader.gone_silent()) return stop_unanswered();
        }
        if (guard.empty()) continue;
        std::vector<midi::Span> unanswered;
        const std::vector<Record> changed = guard.changed(reader, progress, unanswered);
        if (reader.gone_silent()) return stop_unanswered();
        disturbed = disturbed || !changed.empty() || !unanswered.empty();
        if (pass == CLOSING_PASSES) {
            for (const midi::Span& request : unanswered)
                progress.line(host::formatted(
                    host::tool_text("%s, which the file does not write: no valid answer to its "
                                    "last read-back"),
                    host::request_text(request).c_str()));
            for (const Record& record : changed)
                progress.line(host::formatted(
                    host::tool_text("%s: changed by the load though the file does not write it, "
                                    "and not as it was at the end"),
                    image_record_text(guard.before(), record).c_str()));
            outside_failed += static_cast<std::uint32_t>(unanswered.size() + changed.size());
            continue;
        }
        for (const Record& record : changed) {
            int sends = 0;
            const Outcome outcome = write_record(guard.before(), record, reader, sends);
            if (reader.gone_silent()) return stop_unanswered();
            progress.line(host::formatted(
                outcome == Outcome::verified
                    ? host::tool_text("%s: changed by the load though the file does not write it "
                                      "(a message damaged on the cable landed there); written "
                                      "back as it was")
                    : host::tool_text("%s: changed by the load though the file does not write it "
                                      "(a message damaged on the cable landed there); not yet "
                                      "written back"),
                image_record_text(guard.before(), record).c_str()));
        }
    }

    std::uint32_t failed = outside_failed;
    for (std::size_t n = 0; n < records.size(); ++n) {
        if (verified[n])
            ++by_area[records[n].area->start];
        else
            ++failed;
    }
    const std::string written = records_text(by_area);
    const std::string took = seconds_text(host::run_clock_us() - start_us);
    // Behind a loop or MIDI thru the program's own DT1 comes back as it was
    // sent, the same bytes as the answer a read-back waits for: nothing read
    // back proves what the synthesizer holds.
    if (ports::own_requests_came_back()) {
        fail_line(host::formatted(
            host::tool_text("its own data requests came back unchanged (a loop in the cabling, "
                            "MIDI thru on the interface or a port that echoes): what was read "
                            "back cannot be told from its own messages, so nothing is "
                            "verified; memcomp %s with MIDI thru off tells what the synthesizer "
                            "holds"),
            path.c_str()));
        return 1;
    }
    if (failed == 0)
        progress.line(host::formatted(host::tool_text("Wrote and verified %s in %s."),
                                      written.c_str(), took.c_str()));
    else
        progress.line(host::formatted(
            host::tool_plural(failed,
                              host::translatable("Wrote and verified %s in %s; %u record not "
                                                 "verified."),
                              host::translatable("Wrote and verified %s in %s; %u records not "
                                                 "verified.")),
            written.c_str(), took.c_str(), static_cast<unsigned>(failed)));
    return failed == 0 ? 0 : 1;
}

}  // namespace memload
