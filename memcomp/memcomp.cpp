#include "memcomp/memcomp.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "banks/bank_json.h"
#include "banks/json.h"
#include "d10/bank.h"
#include "d10/checked_bank.h"
#include "d10/memory_map.h"
#include "d10/records.h"
#include "d10/selection.h"
#include "host/catalog.h"
#include "host/command_line.h"
#include "host/console.h"
#include "host/files.h"
#include "host/progress.h"
#include "host/run_summary.h"
#include "midi/exclusive.h"
#include "midi/mpu.h"
#include "midi/readback.h"
#include "ports/interface.h"
#include "ports/no_answer.h"
#include "ports/port_options.h"
#include "ports/unit_command_line.h"

namespace memcomp {

using namespace midi;
using namespace host;
using namespace ports;

namespace {

const char* const USAGE = host::translatable(
    "Usage: memcomp [OPTION]... FILE\n"
    "Compares the memory of a Roland D-10/D-20 with FILE: every area the file\n"
    "holds is read back from the synthesizer by data request and compared byte\n"
    "for byte (a tone's 10 padding bytes are not compared). A dump file stands\n"
    "for whole records: a record byte it lacks counts as a difference.\n"
    "\n"
    "FILE is a dump file (.INT, as memgrab and memread write it), a .syx, a\n"
    "Standard MIDI File (.mid), a set file (.tmb, .ptc), or memconv's text form\n"
    "(.d10) or its JSON (.json); the content decides, for JSON the name.\n"
    "\n"
    "  --only SELECTION  part of FILE: an area (system, timbres, patches, tones,\n"
    "                    rhythm), optionally with panel numbers: tones:i01-i08,\n"
    "                    patches:A-11..A-18; several joined by commas\n"
    "  -u, --unit N      the synthesizer's unit number, 17 to 32 (default 17)\n"
    "  --json            the result as one JSON object on standard output, in place\n"
    "                    of the lines (errors stay on standard error)\n"
    "  -h, --help        show this help\n"
    "  --version         show the version\n"
    "\n"
    "The synthesizer must be in its play mode, not in a bulk dump or load screen.\n"
    "MPU_PORT chooses the MIDI interface (default: the built-in simulated D-10).\n"
    "0 means the synthesizer holds what FILE holds.\n"
    "\n");

void fail_line(const std::string& text) {
    host::error_line("memcomp", text);
}

std::vector<std::uint8_t> record_bytes(const d10::MemoryImage& image, const d10::Area& area,
                                       std::uint32_t record) {
    std::vector<std::uint8_t> bytes(area.record_bytes);
    const std::uint32_t start = d10::record_address(area, record);
    for (std::uint32_t i = 0; i < area.record_bytes; ++i) bytes[i] = image.read(start + i);
    return bytes;
}

struct Difference {
    const d10::Area* area;
    std::uint32_t record;
    std::uint32_t bytes;    // read back unlike the file
    std::uint32_t missing;  // the file ought to hold them and does not
};

std::string byte_count(std::uint32_t count) {
    return count_text(count, translatable("%lu byte"), translatable("%lu bytes"));
}

class Comparison {
  public:
    // `only`: the part of the file compared (nullptr: all of it).
    Comparison(const d10::CheckedBank& source, const d10::Selection* only, Reader& reader)
        : source_(source), only_(only), file_(source.bank.image), reader_(reader) {}

    // Whether the file holds, or ought to hold, a byte to compare.
    bool has_bytes() const;

    // False when the synthesizer has answered nothing at all and the first
    // request failed: it is not listening, and the rest would fail alike.
    bool compare_area(const d10::Area& area);
    int report();
    // The result as one JSON object on standard output, in place of the lines.
    int report_json(const std::string& path, int unit, std::uint32_t not_compared_bytes);
    void note(const std::string& text) { progress_.line(text); }

  private:
    // A byte of the file compared, or one it lacks, inside the selection.
    bool to_compare(const d10::Area& area, std::uint32_t at) const {
        return source_.compared(area, at) && (only_ == nullptr || only_->contains(at));
    }
    bool lacking(const d10::Area& area, std::uint32_t at) const {
        return source_.missing(area, at) && (only_ == nullptr || only_->contains(at));
    }
    ReadResult compare_request(const d10::Area& area, const Span& request,
                               std::vector<std::uint32_t>& differing);
    // The file's bytes of a request, and which of them are compared.
    struct FileBytes {
        std::vector<std::uint8_t> bytes;
        std::vector<bool> compared;
        std::uint32_t differing(const std::vector<std::uint8_t>& answer) const;
    };
    FileBytes file_bytes(const d10::Area& area, const Span& request) const;

    const d10::CheckedBank& source_;
    const d10::Selection* only_;
    const d10::MemoryImage& file_;
    Reader& reader_;
    // What the synthesizer answered, kept for the records that differ.
    d10::MemoryImage synth_;
    std::vector<std::uint8_t> area_answers_;  // the area being compared, by offset
    AreaProgress progress_;
    std::vector<Difference> differences_;
    std::uint32_t compared_bytes_ = 0;
    std::uint32_t missing_bytes_ = 0;
    std::uint32_t failed_requests_ = 0;
    std::uint32_t failed_bytes_ = 0;
};

Comparison::FileBytes Comparison::file_bytes(const d10::Area& area, const Span& request) const {
    FileBytes file{std::vector<std::uint8_t>(request.size, 0), std::vector<bool>(request.size)};
    for (std::uint32_t i = 0; i < request.size; ++i) {
        const std::uint32_t at = request.start + i;
        file.compared[i] = to_compare(area, at);
        if (file.compared[i]) file.bytes[i] = file_.read(at);
    }
    return file;
}

std::uint32_t Comparison::FileBytes::differing(const std::vector<std::uint8_t>& answer) const {
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (compared[i] && bytes[i] != answer[i]) ++count;
    return count;
}

ReadResult Comparison::compare_request(const d10::Area& area, const Span& request,
                                       std::vector<std::uint32_t>& differing) {
    const FileBytes file = file_bytes(area, request);
    std::vector<std::uint8_t> answer;
    ReadResult result = reader_.read(request, answer);
    // A difference is believed only when a second answer agrees: a blind
    // fault on the cable (two changes that cancel in the checksum) could
    // make one up.
    if (result == ReadResult::read && file.differing(answer) > 0) {
        const std::vector<std::uint8_t> first = answer;
        int more_reads = 0;
        result = reader_.confirm(request, {first}, answer, more_reads);
        if (result == ReadResult::read && (more_reads > 1 || answer != first))
            progress_.line(formatted(tool_text("  answers to %s disagreed; read again until "
                                               "two agreed"),
                                     request_text(request).c_str()));
    }
    // A device that floods the program is no silent synthesizer.
    if (result == ReadResult::unanswered) ports::host_check_interface_input();
    if (result == ReadResult::unanswered) {
        progress_.line(formatted(tool_text("  no valid answer to %s in %d attempts: not compared"),
                                 request_text(request).c_str(), REQUEST_ATTEMPTS));
    } else if (result == ReadResult::unsettled) {
        progress_.line(formatted(tool_text("  no two answers to %s agreed: not compared"),
                                 request_text(request).c_str()));
    }
    if (result != ReadResult::read) {
        ++failed_requests_;
        failed_bytes_ += request.size;
        return result;
    }
    for (std::uint32_t i = 0; i < request.size; ++i) {
        if (!file.compared[i]) continue;
        ++compared_bytes_;
        if (file.bytes[i] != answer[i]) ++differing[(request.start + i - area.start) / area.stride];
    }
    std::copy(answer.begin(), answer.end(), area_answers_.begin() + (request.start - area.start));
    return result;
}

bool Comparison::has_bytes() const {
    for (const d10::Area& area : d10::memory_areas)
        for (std::uint32_t at = area.start; at < area.end(); ++at)
            if (to_compare(area, at) || lacking(area, at)) return true;
    return false;
}

bool Comparison::compare_area(const d10::Area& area) {
    // What the file lacks differs whatever the synthesizer answers.
    std::vector<std::uint32_t> missing(area.record_count, 0);
    std::uint32_t area_missing = 0;
    for (std::uint32_t record = 0; record < area.record_count; ++record) {
        if (!source_.stands_for_record(area, record)) continue;
        const std::uint32_t start = d10::record_address(area, record);
        for (std::uint32_t at = start; at < start + area.stride; ++at) {
            if (!lacking(area, at)) continue;
            ++missing[record];
            ++area_missing;
        }
    }
    missing_bytes_ += area_missing;
    const std::vector<Span> requests =
        cut_requests(record_spans(area, [&](std::uint32_t at) { return to_compare(area, at); }));
    std::vector<std::uint32_t> differing(area.record_count, 0);
    area_answers_.assign(area.size(), 0);
    const auto note_differences = [&] {
        for (std::uint32_t record = 0; record < area.record_count; ++record) {
            if (differing[record] == 0 && missing[record] == 0) continue;
            differences_.push_back({&area, record, differing[record], missing[record]});
            const std::uint32_t start = d10::record_address(area, record);
            for (std::uint32_t i = 0; i < area.record_bytes; ++i)
                synth_.write(start + i, area_answers_[start - area.start + i]);
        }
    };
    if (requests.empty()) {
        if (area_missing > 0) {
            progress_.line(formatted(tool_text("%-24s %s  %s not in the file"), area.name,
                                     d10::seven_bit_text(area.start).c_str(),
                                     byte_count(area_missing).c_str()));
            note_differences();
        }
        return true;
    }
    std::uint32_t total = 0;
    for (const Span& request : requests) total += request.size;

    const std::uint32_t compared_before = compared_bytes_;
    const std::uint32_t failed_before = failed_requests_;
    std::uint32_t done = 0;
    for (std::size_t n = 0; n < requests.size(); ++n) {
        const Span& request = requests[n];
        progress_.show(area, done, total);
        const ReadResult result = compare_request(area, request, differing);
        done += request.size;
        if (reader_.answered() == 0) {
            fail_line(formatted(
                tool_text("the synthesizer answers no data requests %s"),
                ports::no_answer_check(reader_.unit(), ports::SynthScreen::play_mode).c_str()));
            return false;
        }
        // A D-10's silence in the D-20's areas is no sign that it has gone.
        if (!area.d20_only && reader_.gone_silent()) {
            fail_line(formatted(
                tool_text("the synthesizer stopped answering: no valid answer to %d data requests "
                          "in a row %s"),
                midi::SILENT_REQUESTS,
                ports::no_answer_check(reader_.unit(), ports::SynthScreen::play_mode).c_str()));
            return false;
        }
        // A D-10 has no memory for the D-20's own areas and answers nothing
        // there: after the area's first request went unanswered, the rest
        // are not made (each would wait through ten attempts) and count as
        // not read.
        if (area.d20_only && n == 0 && result == ReadResult::unanswered && requests.size() > 1) {
            std::uint32_t rest = 0;
            for (std::size_t k = 1; k < requests.size(); ++k) rest += requests[k].size;
            failed_requests_ += static_cast<std::uint32_t>(requests.size() - 1);
            failed_bytes_ += rest;
            progress_.line(formatted(
                tool_text("  the other %zu requests (%u bytes) not made: the synthesizer answers "
                          "nothing there (a D-10 has no %s)"),
                requests.size() - 1, static_cast<unsigned>(rest), area.name));
            break;
        }
    }
    progress_.line(formatted(
        tool_text("%-24s %s  %5u bytes compared, %s%s%s"), area.name,
        d10::seven_bit_text(area.start).c_str(),
        static_cast<unsigned>(compared_bytes_ - compared_before),
        count_text(requests.size(), translatable("%lu request"), translatable("%lu requests"))
            .c_str(),
        failed_requests_ > failed_before
            ? formatted(tool_text(", %u not read"),
                        static_cast<unsigned>(failed_requests_ - failed_before))
                  .c_str()
            : "",
        area_missing > 0
            ? formatted(tool_text(", %s not in the file"), byte_count(area_missing).c_str()).c_str()
            : ""));
    note_differences();
    return true;
}

int Comparison::report() {
    std::uint32_t differing_total = 0;
    for (const Difference& difference : differences_) {
        const d10::Area& area = *difference.area;
        // "3 bytes differ", "2 bytes not in the file", or both.
        const std::string differ = count_text(difference.bytes, translatable("%lu byte differs"),
                                              translatable("%lu bytes differ"));
        const std::string missing = byte_count(difference.missing);
        const std::string what =
            difference.missing == 0 ? differ
            : difference.bytes == 0
                ? formatted(tool_text("%s not in the file"), missing.c_str())
                : formatted(tool_text("%s, %s not in the file"), differ.c_str(), missing.c_str());
        const std::string label = d10::area_record_label(area, difference.record);
        const std::string in_file =
            d10::record_name(area, record_bytes(file_, area, difference.record).data());
        if (in_file.empty())
            progress_.line(formatted(tool_text("%s: %s"), label.c_str(), what.c_str()));
        else
            progress_.line(formatted(
                tool_text("%s: file %s, synthesizer %s, %s"), label.c_str(), in_file.c_str(),
                d10::record_name(area, record_bytes(synth_, area, difference.record).data())
                    .c_str(),
                what.c_str()));
        differing_total += difference.bytes + difference.missing;
    }

    std::string total;
    if (!differences_.empty()) {
        const std::string bytes = byte_count(differing_total);
        total = formatted(
            tool_text("Different: %s (%s) of the %u bytes compared"),
            count_text(differences_.size(), translatable("%lu record"), translatable("%lu records"))
                .c_str(),
            missing_bytes_ == 0 ? bytes.c_str()
            : missing_bytes_ == differing_total
                ? formatted(tool_text("%s, not in the file"), bytes.c_str()).c_str()
                : formatted(tool_text("%s, %u not in the file"), bytes.c_str(),
                            static_cast<unsigned>(missing_bytes_))
                      .c_str(),
            static_cast<unsigned>(compared_bytes_));
    } else if (failed_requests_ == 0) {
        total = formatted(tool_text("Equal: the synthesizer holds the file's %u bytes"),
                          static_cast<unsigned>(compared_bytes_));
    } else if (compared_bytes_ > 0) {
        total = formatted(tool_text("Not proven: the %u bytes compared are equal"),
                          static_cast<unsigned>(compared_bytes_));
    } else {
        total = tool_text("Not compared");
    }
    if (failed_requests_ > 0)
        progress_.line(
            formatted(tool_plural(failed_requests_,
                                  translatable("%s; %u request (%u bytes) could not be read."),
                                  translatable("%s; %u requests (%u bytes) could not be read.")),
                      total.c_str(), static_cast<unsigned>(failed_requests_),
                      static_cast<unsigned>(failed_bytes_)));
    else
        progress_.line(formatted(tool_text("%s."), total.c_str()));
    return differences_.empty() && failed_requests_ == 0 ? 0 : 1;
}

}  // namespace

int Comparison::report_json(const std::string& path, int unit, std::uint32_t not_compared_bytes) {
    banks::Json differences = banks::Json::array();
    std::uint32_t differing_total = 0;
    for (const Difference& difference : differences_) {
        const d10::Area& area = *difference.area;
        banks::Json entry;
        entry["record"] = d10::area_record_label(area, difference.record);
        const std::string in_file =
            d10::record_name(area, record_bytes(file_, area, difference.record).data());
        if (!in_file.empty()) {
            entry["file"] = in_file;
            entry["synthesizer"] =
                d10::record_name(area, record_bytes(synth_, area, difference.record).data());
        }
        entry["differing_bytes"] = difference.bytes;
        entry["bytes_not_in_file"] = difference.missing;
        differences.push_back(entry);
        differing_total += difference.bytes + difference.missing;
    }
    banks::Json out;
    out["file"] = path;
    out["unit"] = unit;
    out["result"] = !differences_.empty()   ? "different"
                    : failed_requests_ == 0 ? "equal"
                    : compared_bytes_ > 0   ? "not proven"
                                            : "not compared";
    out["compared_bytes"] = compared_bytes_;
    out["differing_bytes"] = differing_total;
    out["bytes_not_in_file"] = missing_bytes_;
    out["unread_requests"] = failed_requests_;
    out["unread_bytes"] = failed_bytes_;
    out["outside_memory_bytes"] = not_compared_bytes;
    out["differences"] = differences;
    std::printf("%s\n", banks::json_line(out).c_str());
    return differences_.empty() && failed_requests_ == 0 ? 0 : 1;
}

int memcomp_main(int argc, char** argv) {
    host::choose_tool_language();
    const ports::CommandLine line = ports::parse_command_line(
        "memcomp", argc, argv, ports::WITH_ONLY,
        std::string(host::tool_text(USAGE)) + host::tool_text(ports::PORT_OPTIONS_HELP) +
            host::exit_codes_help(host::EXIT_ROWS_INTERFACE));
    std::string error;

    // The whole file is read and checked before the interface is touched.
    const std::string& path = line.name;
    d10::CheckedBank source;
    if (!banks::load_checked_any_bank(path, source, error)) {
        fail_line(formatted(tool_text("%s: %s; nothing compared"), path.c_str(), error.c_str()));
        return 1;
    }
    std::optional<d10::Selection> only;
    if (line.only) only = d10::Selection::parse(*line.only, error);
    Reader reader(line.unit);
    Comparison comparison(source, only ? &*only : nullptr, reader);
    if (only && !comparison.has_bytes()) {
        fail_line(formatted(tool_text("%s: nothing of the file in the selection \"%s\"; nothing "
                                      "compared"),
                            path.c_str(), line.only->c_str()));
        return 1;
    }
    if (line.json) host::set_progress_lines(false);
    if (source.not_compared_bytes > 0 && !line.json)
        std::printf(tool_text("%u bytes for areas outside the D-10's memory (%s): not compared\n"),
                    static_cast<unsigned>(source.not_compared_bytes),
                    source.not_compared_areas.c_str());

    {
        ports::InterfaceFailure failure;
        if (!ports::host_open_interface(line.port, failure))
            return ports::report_interface_failure(failure);
    }
    // As memput prepares it, and left so.
    setup_interface();
    if (!source.frame_note.empty())
        comparison.note(host::shown_text(path) + ": " + source.frame_note);
    // The D-20's own areas last: a D-10 does not answer for them, and its
    // silence there must not stop the comparison of the rest.
    bool listening = true;
    for (const bool d20_only : {false, true})
        for (const d10::Area& area : d10::memory_areas)
            if (listening && area.d20_only == d20_only) listening = comparison.compare_area(area);
    if (line.json) return comparison.report_json(path, line.unit, source.not_compared_bytes);
    return comparison.report();
}

}  // namespace memcomp
