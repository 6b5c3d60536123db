#include "d10/bank.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "d10/bank_text.h"
#include "d10/dump_file.h"
#include "d10/model_map.h"
#include "d10/records.h"
#include "d10/smf.h"
#include "d10/wording.h"

namespace d10 {

namespace {

std::string hex_byte(std::uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "%02XH", byte);
    return text;
}

std::string lower_extension(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = base.find_last_of('.');
    if (dot == std::string_view::npos) return "";
    std::string extension;
    for (char c : base.substr(dot + 1))
        extension += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

const char* command_name(std::uint8_t command) {
    switch (command) {
        case RQ1:
            return "RQ1";
        case DT1:
            return "DT1";
        case WSD:
            return "WSD";
        case RQD:
            return "RQD";
        case DAT:
            return "DAT";
        case ACK:
            return "ACK";
        case EOD:
            return "EOD";
        case ERR:
            return "ERR";
        case RJC:
            return "RJC";
    }
    return "?";
}

// Puts a data write into the image; what lies outside every area is kept
// apart, in runs that end where an area begins, and where the family's own
// blocks begin or end, so that each run is named by its start.
void take_write(Bank& bank, DataWrite write) {
    std::size_t i = 0;
    while (i < write.data.size()) {
        const std::uint32_t at = write.address + static_cast<std::uint32_t>(i);
        if (bank.image.write(at, write.data[i])) {
            ++i;
            continue;
        }
        const bool family = in_d10_family_extra_area(at);
        std::size_t end = i;
        while (end < write.data.size() &&
               bank.image.area_of(write.address + static_cast<std::uint32_t>(end)) == nullptr &&
               in_d10_family_extra_area(write.address + static_cast<std::uint32_t>(end)) == family)
            ++end;
        bank.outside.push_back({write.offset, at,
                                Bytes(write.data.begin() + static_cast<std::ptrdiff_t>(i),
                                      write.data.begin() + static_cast<std::ptrdiff_t>(end))});
        i = end;
    }
    bank.writes.push_back(std::move(write));
}

// A damaged message's data is not taken; it is no message of the bank.
template <class Text>
void damaged(ProblemLog& log, std::size_t offset, std::string_view kind, Text&& what) {
    log.add(offset, kind, std::forward<Text>(what), true);
}

// A whole message without data of the family: among the bank's messages,
// its offset noted, its problem counted by kind.
// `sort` is what messages of one sort share, for the count a listing
// gives of them: "for model 14H".
template <class Text>
void passed_over(Bank& bank, ProblemLog& log, std::size_t offset, std::string_view kind,
                 const std::string& sort, Text&& what) {
    log.add(offset, kind, std::forward<Text>(what));
    bank.passed_over.push_back(offset);
    auto it = std::find_if(bank.passed_over_kinds.begin(), bank.passed_over_kinds.end(),
                           [&](const auto& counted) { return counted.first == sort; });
    if (it == bank.passed_over_kinds.end())
        bank.passed_over_kinds.emplace_back(sort, 1);
    else
        ++it->second;
}

// Roland's older exclusive format (the JX-8P's, the MKS-70's): F0 41, an
// operation code 30H-3FH where the newer format has a device ID (00H-1FH),
// a MIDI channel, a format byte.
const char* older_operation_name(std::uint8_t code) {
    switch (code) {
        case 0x34:
            return " PGR";
        case 0x35:
            return " APR";
        case 0x36:
            return " IPR";
        case 0x37:
            return " BLD";
        default:
            return "";
    }
}

// False for a damaged message, which the bank does not keep. While the
// kind of a stream is not yet known, a WSD or EOD, which has its place in a
// dump, is noted in `frames` (when given), to be passed over after all if
// the stream is no dump.
bool take_message(Bank& bank, ProblemLog& log, std::size_t offset, const Bytes& bytes,
                  std::vector<std::pair<std::size_t, std::uint8_t>>* frames = nullptr) {
    Message message;
    const ParseError error = parse_message(bytes.data(), bytes.size(), message);
    if (error == ParseError::other_maker) {
        const std::string maker = hex_byte(message.manufacturer);
        if (message.manufacturer >= 0x7E)
            passed_over(bank, log, offset, translated("a universal exclusive message, passed over"),
                        translated("universal"),
                        translated("a universal exclusive message, passed over"));
        else
            passed_over(bank, log, offset, translated("another maker's message, passed over"),
                        sentence("of manufacturer %s", maker.c_str()), [&] {
                            return sentence(
                                "another maker's message (manufacturer %s), passed over",
                                maker.c_str());
                        });
        return true;
    }
    if (bytes.size() > 4 && bytes[1] == MANUFACTURER && bytes[2] >= 0x30 && bytes[2] <= 0x3F) {
        passed_over(bank, log, offset,
                    translated("a message in Roland's older format, passed over"),
                    translated("in Roland's older format"), [&] {
                        return sentence(
                            "a message in Roland's older format (operation code "
                            "%s%s, channel %d), passed over",
                            hex_byte(bytes[2]).c_str(), older_operation_name(bytes[2]),
                            (bytes[3] & 0x0F) + 1);
                    });
        return true;
    }
    if (error != ParseError::none && error != ParseError::unknown_command &&
        error != ParseError::wrong_length) {
        // The parse error's text (in the language shown) is the kind too.
        const char* const why = parse_error_text(error);
        damaged(log, offset, why, [&] { return sentence("damaged message: %s", why); });
        return false;
    }
    if (message.model != MODEL) {
        const std::string model = hex_byte(message.model);
        passed_over(
            bank, log, offset, translated("a Roland message for another model, passed over"),
            sentence("for model %s", model.c_str()), [&] {
                return sentence("a Roland message for another model (model ID %s), passed over",
                                model.c_str());
            });
        return true;
    }
    if (error != ParseError::none) {
        if (error == ParseError::unknown_command) {
            const std::string command = hex_byte(message.command);
            passed_over(bank, log, offset, translated("a message of unknown command, passed over"),
                        sentence("of unknown command %s", command.c_str()), [&] {
                            return sentence("a message of unknown command %s, passed over",
                                            command.c_str());
                        });
            return true;
        }
        damaged(log, offset, translated("a message of the wrong length"), [&] {
            return sentence("damaged message: %s of the wrong length",
                            command_name(message.command));
        });
        return false;
    }
    if (!message.checksum_ok) {
        damaged(log, offset, translated("wrong checksum"), [&] {
            if (message.command == DT1 || message.command == DAT)
                return sentence("wrong checksum in %s to %s", command_name(message.command),
                                seven_bit_text(message.address).c_str());
            return sentence("wrong checksum in %s", command_name(message.command));
        });
        return false;
    }
    if ((message.command == DT1 || message.command == DAT) &&
        message.address + message.data.size() > ADDRESS_SPACE) {
        damaged(log, offset, translated("data past 7F 7F 7F"), [&] {
            return sentence("damaged message: %s to %s runs %zu bytes past 7F 7F 7F",
                            command_name(message.command), seven_bit_text(message.address).c_str(),
                            message.address + message.data.size() - ADDRESS_SPACE);
        });
        return false;
    }
    if (message.command == DT1 || message.command == DAT) {
        if (!bank.device) bank.device = message.device;
        take_write(bank, {offset, message.address, std::move(message.data)});
        return true;
    }
    const bool dump_frame = message.command == WSD || message.command == EOD;
    if (dump_frame && frames != nullptr)
        frames->emplace_back(offset, message.command);
    else if (!(dump_frame && bank.kind == BankKind::dump))
        passed_over(bank, log, offset, translated("a message that holds no data, passed over"),
                    translated("without data"), [&] {
                        return sentence("%s holds no data, passed over",
                                        command_name(message.command));
                    });
    return true;
}

// A set file of the kind its name's extension says: nothing in a set tells
// timbres from patches. What its counts say and its size does not hold is
// a damaged set, named at the offset where the file ends (the whole
// records before it are kept); bytes behind the last tone, which memprep
// never reads, are named and passed over.
SetFile read_named_set(const Bytes& file, int kind, ProblemLog& log) {
    SetFile set;
    set.kind = kind;
    const std::size_t record_count = file[SET_RECORD_COUNT_OFFSET];
    const std::size_t tone_count = file[SET_TONE_COUNT_OFFSET];
    const std::size_t record_bytes = set_record_bytes(kind);
    // The words a sentence names the set's records by.
    const char* const record_word =
        kind == SET_KIND_PATCH ? wording("patch record") : wording("timbre record");
    // Its counts as the header declares them ("12 patch records", "1 tone").
    const std::string records_declared =
        kind == SET_KIND_PATCH
            ? sentence(
                  plural(record_count, wording("%zu patch record"), wording("%zu patch records")),
                  record_count)
            : sentence(
                  plural(record_count, wording("%zu timbre record"), wording("%zu timbre records")),
                  record_count);
    const std::string tones_declared =
        sentence(plural(tone_count, wording("%zu tone"), wording("%zu tones")), tone_count);
    std::copy(file.begin(), file.begin() + SET_NAME_BYTES, set.name.begin());
    std::size_t at = set_records_offset(record_count);
    const auto take = [&](std::size_t count, std::size_t bytes, const char* what,
                          std::vector<Bytes>& into) {
        for (std::size_t n = 0; n < count; ++n) {
            if (file.size() < at + bytes) {
                const std::string text = sentence(
                    "the file ends inside %s %zu (%zu of %zu bytes): a damaged set, %s and %s "
                    "declared",
                    translated(what), n + 1, file.size() > at ? file.size() - at : 0, bytes,
                    records_declared.c_str(), tones_declared.c_str());
                log.add(std::min(at, file.size()), text, text, true);
                return false;
            }
            const auto first = file.begin() + static_cast<std::ptrdiff_t>(at);
            const auto last = first + static_cast<std::ptrdiff_t>(bytes);
            // What memprep refuses to write: the set is read no further.
            if (std::any_of(first, last, [](std::uint8_t b) { return b >= 0x80; })) {
                const std::string text = sentence("a byte of 80H or more in %s %zu: a damaged set",
                                                  translated(what), n + 1);
                log.add(at, text, text, true);
                return false;
            }
            into.emplace_back(first, last);
            at += bytes;
        }
        return true;
    };
    if (file.size() < at) {
        const std::string text = sentence(
            "the file ends inside the table of its %zu records: a damaged set", record_count);
        log.add(file.size(), text, text, true);
        return set;
    }
    if (take(record_count, record_bytes, record_word, set.records) &&
        take(std::min(tone_count, SET_MAX_TONES), TONE_RECORD_BYTES, wording("tone record"),
             set.tones) &&
        file.size() > at && tone_count <= SET_MAX_TONES) {
        const std::string text = sentence(
            "%zu bytes behind the last tone: a damaged set, its "
            "size does not fit its counts (a set of the other kind?)",
            file.size() - at);
        log.add(at, text, text, true);
    }
    // What memprep refuses to write.
    if (record_count > SET_MAX_RECORDS || tone_count > SET_MAX_TONES) {
        const std::string text = sentence("%s and %s: a set holds at most 128 and 64",
                                          records_declared.c_str(), tones_declared.c_str());
        log.add(SET_RECORD_COUNT_OFFSET, text, text, true);
    }
    return set;
}

// A set file without a set's extension is one when the content fits its
// counts exactly.
std::optional<SetFile> read_set_content(const Bytes& file, std::optional<BankKind> named,
                                        ProblemLog& log) {
    if (named == BankKind::timbre_set || named == BankKind::patch_set) {
        if (file.size() < SET_HEADER_BYTES) return std::nullopt;
        return read_named_set(
            file, named == BankKind::timbre_set ? SET_KIND_TIMBRE : SET_KIND_PATCH, log);
    }
    for (int kind : {SET_KIND_TIMBRE, SET_KIND_PATCH}) {
        SetFile set;
        set.kind = kind;
        std::string error;
        if (!read_set_file(file, set, error)) continue;
        const std::size_t size = set_records_offset(set.records.size()) +
                                 set.records.size() * set_record_bytes(kind) +
                                 set.tones.size() * TONE_RECORD_BYTES;
        if (size == file.size()) return set;
    }
    return std::nullopt;
}

void take_set(Bank& bank, ProblemLog& log, const SetFile& set) {
    const Area& records = set.kind == SET_KIND_TIMBRE ? TIMBRE_MEMORY : PATCH_MEMORY;
    std::size_t offset = set_records_offset(set.records.size());
    for (std::size_t n = 0; n < set.records.size(); ++n) {
        if (n < records.record_count)
            take_write(bank, {offset, record_address(records, static_cast<std::uint32_t>(n)),
                              set.records[n]});
        else
            log.add(offset, translated("a record without a slot"), [&] {
                return sentence("record %zu has no slot in %s (128 records)", n + 1, records.name);
            });
        offset += set.records[n].size();
    }
    for (std::size_t n = 0; n < set.tones.size(); ++n) {
        take_write(bank, {offset, record_address(TONE_MEMORY, static_cast<std::uint32_t>(n)),
                          set.tones[n]});
        offset += set.tones[n].size();
    }
}

// What is wrong by the map the bank is read by: bytes outside its every
// area (the D-5's blocks and the display are the D-10 family's own, named
// and left alone), and records some of whose bytes the bank holds, but not
// all, where the map knows the layout. Each record is looked at once, at
// the offset of the first write that touched it.
void note_map_problems(Bank& bank, ProblemLog& log) {
    const Model model = bank.held.model();
    const std::string map_name = model == Model::d10 ? "D-10" : model_name(model);
    std::map<std::uint32_t, std::pair<std::size_t, const ModelArea*>> touched;  // by record start
    for (const DataWrite& write : bank.writes) {
        const std::uint32_t end = write.address + static_cast<std::uint32_t>(write.data.size());
        std::uint32_t at = write.address;
        while (at < end) {
            const ModelArea* area = find_model_area(model, at);
            if (area == nullptr) {
                const std::uint32_t run_end = next_model_area_start(model, at, end);
                log.add(write.offset, translated("data outside every area of the map"), [&] {
                    const std::string address = seven_bit_text(at);
                    const std::string name = model == Model::d10
                                                 ? foreign_area_name(at)
                                                 : other_models_area_name(model, at);
                    if (name.empty())
                        return sentence(
                            plural(run_end - at,
                                   wording("%u byte at %s outside every area of the %s"),
                                   wording("%u bytes at %s outside every area of the %s")),
                            run_end - at, address.c_str(), map_name.c_str());
                    return sentence(
                        plural(run_end - at,
                               wording("%u byte at %s outside every area of the %s (%s)"),
                               wording("%u bytes at %s outside every area of the %s (%s)")),
                        run_end - at, address.c_str(), map_name.c_str(), name.c_str());
                });
                at = run_end;
                continue;
            }
            if (!area->judged) {
                at = std::min(end, area->end());
                continue;
            }
            const std::uint32_t record = (at - area->start()) / area->area.stride;
            touched.emplace(record_address(area->area, record), std::make_pair(write.offset, area));
            at = std::min(end, record_address(area->area, record + 1));
        }
    }
    for (const auto& [start, where] : touched) {
        const ModelArea& area = *where.second;
        std::uint32_t held = 0;
        for (std::uint32_t i = 0; i < area.area.record_bytes; ++i)
            held += bank.held.present(start + i);
        if (held == area.area.record_bytes) continue;
        const int record = static_cast<int>((start - area.start()) / area.area.stride);
        log.add(where.first, translated("a record only partly held"), [&] {
            return sentence("%s only partly held (%u of %u bytes)",
                            model_record_text(area, record).c_str(), held, area.area.record_bytes);
        });
    }
}

// A dump that memgrab broke off, or that lost messages, is whole in every
// message it holds: only its frame tells. The WSD announces the size of all
// data, and the EOD ends the transfer.
void check_dump_frame(const Bank& bank, ProblemLog& log, std::size_t file_size) {
    std::optional<std::size_t> wsd_offset;
    std::uint32_t announced = 0, held = 0;
    bool eod = false;
    for (const FramedMessage& framed : bank.messages) {
        Message message;
        if (parse_message(framed.bytes.data(), framed.bytes.size(), message) != ParseError::none ||
            !message.roland_16h() || !message.checksum_ok)
            continue;
        if (message.command == WSD && !wsd_offset) {
            wsd_offset = framed.offset;
            announced = message.size;
        }
        if (message.command == DAT) held += static_cast<std::uint32_t>(message.data.size());
        eod = eod || message.command == EOD;
    }
    const auto problem = [&](std::size_t offset, const std::string& what) {
        log.add(offset, what, what);
    };
    if (!wsd_offset)
        problem(0, translated("no WSD: the dump's start is missing"));
    else if (announced != held)
        problem(*wsd_offset,
                sentence("the WSD announces %u bytes, the DAT messages hold %u", announced, held));
    if (!eod) problem(file_size, translated("no EOD: the dump ends before the transfer did"));
}

void take_stream(Bank& bank, ProblemLog& log, const Bytes& file) {
    // Each message is taken as it ends: a damaged one is never held.
    bool handshake = false, one_way = false;
    std::vector<std::pair<std::size_t, std::uint8_t>> frames;  // WSD and EOD
    bank.kind = BankKind::syx;
    SplitStream split = split_messages(file.data(), file.size(), 0, [&](FramedMessage&& framed) {
        ++bank.messages_read;
        Message message;
        if (parse_message(framed.bytes.data(), framed.bytes.size(), message) == ParseError::none &&
            message.roland_16h()) {
            handshake = handshake || message.command == WSD || message.command == DAT;
            one_way = one_way || message.command == DT1;
        }
        if (take_message(bank, log, framed.offset, framed.bytes, &frames))
            bank.messages.push_back(std::move(framed));
    });
    for (StreamProblem& problem : split.problems) {
        // A problem that begins at an F0 is about a message: it was damaged.
        if (problem.offset < file.size() && file[problem.offset] == EXCLUSIVE) {
            problem.damaged = true;
            log.add(problem);
            continue;
        }
        // Real-time bytes alone between messages are messages of their
        // own, passed over.
        if (problem.kind != REAL_TIME_OUTSIDE_KIND) log.add(problem);
    }
    bank.real_time_bytes = split.real_time_outside;
    bank.kind = handshake && !one_way ? BankKind::dump : BankKind::syx;
    if (bank.kind == BankKind::dump) {
        check_dump_frame(bank, log, file.size());
        return;
    }
    // Outside a dump a WSD or EOD holds no data either.
    // (A lambda may not capture a structured binding in C++17: clang
    // refuses it, so the frame is taken whole.)
    for (const auto& frame : frames)
        passed_over(
            bank, log, frame.first, translated("a message that holds no data, passed over"),
            translated("without data"),
            [&] { return sentence("%s holds no data, passed over", command_name(frame.second)); });
    std::sort(bank.passed_over.begin(), bank.passed_over.end());
}

void take_smf(Bank& bank, ProblemLog& log, const Bytes& file) {
    bank.kind = BankKind::smf;
    // Each message is taken as it ends: a damaged one is never held.
    SmfContents smf = read_smf(file.data(), file.size(), [&](FramedMessage&& framed) {
        ++bank.messages_read;
        if (take_message(bank, log, framed.offset, framed.bytes))
            bank.messages.push_back(std::move(framed));
    });
    bank.smf_format = smf.format;
    bank.smf_tracks = smf.tracks_read;
    bank.trailing_bytes = smf.trailing_bytes;
    // The reader marks a message cut short as damaged itself: its text is
    // in the tools' language.
    for (const StreamProblem& problem : smf.problems) log.add(problem);
}

}  // namespace

const char* bank_kind_text(BankKind kind) {
    switch (kind) {
        case BankKind::dump:
            return wording("handshake dump (.INT)");
        case BankKind::syx:
            return wording("exclusive messages (.syx)");
        case BankKind::smf:
            return wording("Standard MIDI File (.mid)");
        case BankKind::timbre_set:
            return wording("timbre set (.tmb)");
        case BankKind::patch_set:
            return wording("patch set (.ptc)");
        case BankKind::text:
            return wording("bank text (.d10)");
    }
    return "?";
}

const char* bank_kind_key(BankKind kind) {
    switch (kind) {
        case BankKind::dump:
            return "INT";
        case BankKind::syx:
            return "syx";
        case BankKind::smf:
            return "mid";
        case BankKind::timbre_set:
            return "tmb";
        case BankKind::patch_set:
            return "ptc";
        case BankKind::text:
            return "d10";
    }
    return "?";
}

std::optional<BankKind> bank_kind_of_name(std::string_view path) {
    const std::string extension = lower_extension(path);
    if (extension == "int") return BankKind::dump;
    if (extension == "syx") return BankKind::syx;
    if (extension == "mid" || extension == "midi" || extension == "smf") return BankKind::smf;
    if (extension == "tmb") return BankKind::timbre_set;
    if (extension == "ptc") return BankKind::patch_set;
    if (extension == "d10") return BankKind::text;
    return std::nullopt;
}

bool Bank::holds(std::uint32_t linear, std::uint32_t count) const {
    for (std::uint32_t i = 0; i < count; ++i)
        if (!image.present(linear + i)) return false;
    return true;
}

bool Bank::holds_any(std::uint32_t linear, std::uint32_t count) const {
    for (std::uint32_t i = 0; i < count; ++i)
        if (image.present(linear + i)) return true;
    return false;
}

namespace {

// What every bank gets once its writes are taken: the model they fit, the
// map it is read by, the map's problems, all in the order of their offsets.
void finish_bank(Bank& bank, ProblemLog& log) {
    std::vector<DataSpan> spans;
    for (const DataWrite& write : bank.writes)
        spans.push_back({write.address, static_cast<std::uint32_t>(write.data.size())});
    bank.model = fit_models(spans);
    // A set file is memprep's, a D-10 format whatever its records fit.
    if (bank.set && bank.model.any_data)
        for (Model model : all_models) {
            bank.model.fits[static_cast<int>(model)] = model == Model::d10;
            bank.model.reasons[static_cast<int>(model)] =
                translated("a set file is memprep's, for the D-10/D-20");
        }
    bank.held = map_image(bank, map_model(bank.model));
    note_map_problems(bank, log);
    bank.problems = log.problems();
    bank.damaged_count = log.damaged_count();
    for (const StreamProblem& problem : bank.problems)
        if (problem.damaged && problem.more == 0) bank.damaged.push_back(problem.offset);
}

bool is_bank_text(const Bytes& file) {
    const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    const std::size_t first = text.substr(0, UTF8_BOM.size()) == UTF8_BOM ? UTF8_BOM.size() : 0;
    return text.substr(first, BANK_TEXT_FIRST_LINE.size()) == BANK_TEXT_FIRST_LINE;
}

}  // namespace

Bank bank_of_writes(BankKind kind, std::vector<DataWrite> writes,
                    std::optional<std::uint8_t> device, std::optional<SetFile> set) {
    Bank bank;
    bank.kind = kind;
    for (DataWrite& write : writes) take_write(bank, std::move(write));
    bank.device = device;
    bank.set = std::move(set);
    ProblemLog log;
    finish_bank(bank, log);
    return bank;
}

std::optional<Bank> read_bank(const Bytes& file, std::string_view name, std::string& error) {
    const std::optional<BankKind> named = bank_kind_of_name(name);
    Bank bank;
    ProblemLog log;
    if (file.empty()) {
        error = translated("empty file");
        return std::nullopt;
    }
    if (named == BankKind::text || is_bank_text(file)) {
        std::optional<BankText> text = parse_bank_text(
            std::string_view(reinterpret_cast<const char*>(file.data()), file.size()), error);
        if (!text) return std::nullopt;
        return bank_of_writes(BankKind::text, std::move(text->writes), text->device,
                              std::move(text->set));
    }
    std::optional<SetFile> set;
    if (is_smf(file.data(), file.size())) {
        take_smf(bank, log, file);
    } else if (file[0] != EXCLUSIVE && (set = read_set_content(file, named, log))) {
        bank.kind = set->kind == SET_KIND_TIMBRE ? BankKind::timbre_set : BankKind::patch_set;
        take_set(bank, log, *set);
        bank.set = std::move(set);
    } else if (std::find(file.begin(), file.end(), EXCLUSIVE) != file.end()) {
        take_stream(bank, log, file);
    } else {
        error = translated("neither exclusive messages, nor a MIDI file, nor a set file");
        return std::nullopt;
    }
    if (named && *named != bank.kind) {
        const char* const kind = translated(bank_kind_text(bank.kind));
        const std::string what =
            bank.kind == BankKind::syx
                ? sentence("the content is %s, not what the name's extension says", kind)
                : sentence("the content is a %s, not what the name's extension says", kind);
        log.add(0, what, what);
    }

    finish_bank(bank, log);
    return bank;
}

bool read_bank_file(const std::string& path, Bytes& file, std::string& error, FileReader reader) {
    if (!reader(path, file, error, MAX_BANK_FILE_BYTES)) return false;
    if (file.size() > MAX_BANK_FILE_BYTES) {
        error = sentence("more than %zu MiB, larger than any bank file", MAX_BANK_FILE_BYTES >> 20);
        return false;
    }
    return true;
}

std::optional<Bank> load_bank(const std::string& path, std::string& error, FileReader reader,
                              Bytes* kept) {
    Bytes own;
    Bytes& file = kept != nullptr ? *kept : own;
    if (!read_bank_file(path, file, error, reader)) return std::nullopt;
    return read_bank(file, path, error);
}

std::string passed_over_text(const Bank& bank) {
    std::string text;
    for (const auto& [kind, count] : bank.passed_over_kinds) {
        const std::string counted =
            sentence(plural(count, wording("%zu message %s"), wording("%zu messages %s")), count,
                     kind.c_str());
        text = text.empty() ? counted : sentence("%s, %s", text.c_str(), counted.c_str());
    }
    return text;
}

std::string no_data_text(const Bank& bank) {
    const std::string others = passed_over_text(bank);
    if (others.empty()) return translated("no D-10 data");
    return sentence("no D-10 data: %s", others.c_str());
}

MapImage map_image(const Bank& bank, Model model) {
    MapImage image(model);
    for (const DataWrite& write : bank.writes)
        image.write(write.address, write.data.data(), write.data.size());
    return image;
}

std::string seven_bit_text(std::uint32_t linear) {
    const SevenBitAddress address = seven_bit_address(linear);
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X %02X", address.high, address.middle, address.low);
    return text;
}

std::string address_text(std::uint32_t linear) {
    const Area* area = find_area(linear);
    if (area == nullptr) return seven_bit_text(linear);
    const int record = static_cast<int>((linear - area->start) / area->stride);
    switch (area->kind) {
        case RecordKind::timbre:
        case RecordKind::patch:
        case RecordKind::tone:
            if (area->start == TIMBRE_MEMORY.start)
                return sentence("timbre %s", panel_number(area->kind, record).c_str());
            if (area->start == PATCH_MEMORY.start)
                return sentence("patch %s", panel_number(area->kind, record).c_str());
            if (area->start == TONE_MEMORY.start)
                return sentence("tone %s", panel_number(area->kind, record).c_str());
            return sentence("%s %d", area->name, record + 1);
        case RecordKind::rhythm_key:
            if (area->start == RHYTHM_SETUP.start)
                return sentence("rhythm key %s", panel_number(area->kind, record).c_str());
            break;
        default:
            break;
    }
    return sentence("%s at %s", area->name, seven_bit_text(linear).c_str());
}

}  // namespace d10
