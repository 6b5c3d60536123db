/*
 * Turns a loaded bank into the bytes of an output file, or into a refusal with a one-line reason.
 * convert runs its checks in a fixed order: damaged messages, the model the data fits, the
 * presence of data, then the base. What passes goes to one builder picked by the output kind: the
 * input's messages copied, messages built anew, a dump image, a set file or the text form. Most
 * builders take the pieces, which are the bank's writes cut to the selection; to_set reads whole
 * records from the bank's image instead, and to_same_messages copies the framed messages. The
 * builder's notes end up behind those of convert.
 */
#include "banks/bank_convert.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "banks/bank_json.h"
#include "d10/bank_text.h"
#include "d10/model.h"
#include "d10/records.h"
#include "d10/smf.h"
#include "d10/syx.h"
#include "host/catalog.h"

namespace banks {

using host::formatted;
using host::tool_text;
using host::translatable;

namespace {

using d10::Area;
using d10::Bank;
using d10::Bytes;
using d10::DataWrite;

// True for an address in the gap between a record's bytes and the start of the next one. With 10
// record bytes and a stride of 16, the offsets 10 to 15 of each slot are padding, as 26 % 16 = 10
// shows for the second slot. An address in no area is not padding.
bool is_padding(std::uint32_t linear) {
    const Area* area = d10::find_area(linear);
    return area != nullptr && area->stride > area->record_bytes &&
           (linear - area->start) % area->stride >= area->record_bytes;
}

// The writes, or their parts inside the selection; a set file's records,
// which lie back to back, joined into one run.
std::vector<DataWrite> chosen_writes(const Bank& bank, const Request& request) {
    // Without a selection the writes are copied one for one, with their order and boundaries kept.
    // With one, a write may give several pieces or none.
    std::vector<DataWrite> pieces;
    for (const DataWrite& write : bank.writes) {
        if (!request.only) {
            pieces.push_back(write);
            continue;
        }
        // Cuts one write into its selected runs. A write of 10 bytes at address 100, with 102 to
        // 104 and 107 selected, gives a piece of 3 bytes at 102 and a piece of 1 byte at 107.
        std::size_t i = 0;
        while (i < write.data.size()) {
            const std::uint32_t at = write.address + static_cast<std::uint32_t>(i);
            if (!request.only->contains(at)) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < write.data.size() &&
                   request.only->contains(write.address + static_cast<std::uint32_t>(end)))
                ++end;
            // The piece gets the address of its own first byte but keeps the offset of the whole
            // write, so it still points to where that write came from in the input.
            pieces.push_back({write.offset, at,
                              Bytes(write.data.begin() + static_cast<std::ptrdiff_t>(i),
                                    write.data.begin() + static_cast<std::ptrdiff_t>(end))});
            // end lies behind at least one selected byte here, so the loop moves forward on every
            // pass.
            i = end;
        }
    }
    // Outside a set file the boundaries of the writes stay as they are, even where two writes
    // touch.
    if (!bank.set) return pieces;
    std::vector<DataWrite> joined;
    for (DataWrite& piece : pieces) {
        // Joins a piece only to the one right before it, and only when it starts exactly where
        // that one ends: 8 bytes at 200 take in a piece at 208, but not one at 209. Pieces that a
        // selection separated therefore stay apart.
        if (!joined.empty() && joined.back().address + joined.back().data.size() == piece.address) {
            joined.back().data.insert(joined.back().data.end(), piece.data.begin(),
                                      piece.data.end());
        } else {
            joined.push_back(std::move(piece));
        }
    }
    return joined;
}

// The first source that names a device wins: the request, the input, the base, then the default.
// The optionals are tested, not their values, so a device number of 0 counts as given.
std::uint8_t device_of(const Bank& bank, const Request& request) {
    if (request.device) return *request.device;
    if (bank.device) return *bank.device;
    if (request.base != nullptr && request.base->device) return *request.base->device;
    return d10::DEFAULT_DEVICE;
}

// Gives the extension as shown in a refusal. The switch has no default, and the \"?\" is reached
// only by a value that is none of the enumerators.
const char* output_name(OutputKind kind) {
    switch (kind) {
        case OutputKind::syx:
            return ".syx";
        case OutputKind::smf:
            return ".mid";
        case OutputKind::dump:
            return ".INT";
        case OutputKind::timbre_set:
            return ".tmb";
        case OutputKind::patch_set:
            return ".ptc";
        case OutputKind::text:
            return ".d10";
        case OutputKind::json:
            return ".json";
    }
    return "?";
}

// Leaves ok false and file empty. The error text must not be empty: convert tells a fault of the
// base by that text alone.
Conversion refusal(std::string what, std::optional<std::size_t> offset = std::nullopt) {
    Conversion result;
    result.error = std::move(what);
    result.error_offset = offset;
    return result;
}

// Builds new messages from the pieces under a single device number, whatever devices the input's
// messages carried.
Conversion to_messages(const Bank& bank, const Request& request,
                       const std::vector<DataWrite>& pieces) {
    std::vector<Bytes> messages;
    const std::uint8_t device = device_of(bank, request);
    Conversion result;
    // A .syx is the messages back to back, joined as they are made.
    for (const DataWrite& piece : pieces) {
        // The call adds to the vector. For a Standard MIDI File the messages pile up until
        // write_smf gets them all at once; for a .syx each piece's messages are moved on into the
        // file and the vector is emptied, so that the next piece does not write them a second
        // time.
        d10::append_dt1_packets(messages, device, piece.address, piece.data.data(),
                                piece.data.size());
        if (request.output == OutputKind::smf) continue;
        for (const Bytes& message : messages)
            result.file.insert(result.file.end(), message.begin(), message.end());
        messages.clear();
    }
    // Two tests because the data waits in different places: for a .syx in the file, with the
    // vector emptied, and for a Standard MIDI File in the vector, with the file not yet written.
    // Both are empty when the pieces gave no message.
    if (result.file.empty() && messages.empty()) return refusal(tool_text("no data to convert"));
    result.ok = true;
    if (request.output == OutputKind::smf) result.file = d10::write_smf(messages, request.gap_ms);
    return result;
}

// Copies the framed bytes without looking into them, so their device numbers and checksums stay
// what they were. The gap matters for a Standard MIDI File alone, as a .syx has no timing.
Conversion to_same_messages(const Bank& bank, const Request& request) {
    // A damaged message is none of the bank's messages.
    if (bank.messages.empty()) return refusal(tool_text("no data to convert"));
    Conversion result;
    result.ok = true;
    if (request.output == OutputKind::smf) {
        result.file = d10::write_smf(bank.messages, request.gap_ms);
    } else {
        for (const d10::FramedMessage& framed : bank.messages)
            result.file.insert(result.file.end(), framed.bytes.begin(), framed.bytes.end());
    }
    return result;
}

// The areas of a handshake dump of all that the image does not hold whole,
// "timbre memory, system area"; empty when it holds them all.
std::string missing_dump_areas(const d10::MemoryImage& image, bool d20 = false) {
    std::string missing;
    for (const Area& area : d10::memory_areas) {
        if (!d10::in_handshake_dump(area.start, d20)) continue;
        // Padding counts as present: no record uses those bytes, and an image that lacks nothing
        // else is still whole. The scan of an area stops at its first missing byte, since one is
        // enough to name it.
        bool whole = true;
        for (std::uint32_t at = area.start; at < area.end() && whole; ++at)
            whole = image.present(at) || is_padding(at);
        if (!whole) missing += std::string(missing.empty() ? "" : ", ") + area.name;
    }
    return missing;
}

// The areas of its own map a bank holds data in: "it holds tone memory,
// system area", or what its messages are when it holds none.
std::string held_areas_text(const Bank& bank) {
    if (!bank.model.any_data)
        return formatted(tool_text("it holds %s"), d10::no_data_text(bank).c_str());
    std::string held;
    // Walks the map of the bank's own model, so data for another model is named by that model's
    // areas. One held byte is enough to name an area.
    for (const d10::ModelArea& area : d10::model_map(bank.held.model()))
        if (bank.held.holds_any(area.start(), area.area.size()))
            held += std::string(held.empty() ? "" : ", ") + area.area.name;
    if (held.empty()) return tool_text("it holds data outside the D-10's areas only");
    return formatted(tool_text("it holds %s"), held.c_str());
}

// Data in the D-20's own areas makes a D-20's dump of all, which holds
// them after the D-10's.
bool holds_d20_areas(const d10::MemoryImage& image) {
    // A single held byte in one of these runs is enough to answer yes.
    for (const d10::DumpRun& run : d10::d20_dump_runs)
        for (std::uint32_t at = run.start; at < run.end(); ++at)
            if (image.present(at)) return true;
    return false;
}

Conversion to_dump(const Bank& bank, const Request& request, const std::vector<DataWrite>& pieces) {
    // Works on a copy of the base's image, so the base itself stays as loaded. Without a base the
    // image starts empty and the input has to fill every area of the dump.
    d10::MemoryImage image = request.base != nullptr ? request.base->image : d10::MemoryImage{};
    // Holds the chosen bytes alone, and serves just to find out whether they reach into the D-20's
    // areas.
    d10::MemoryImage chosen;
    for (const DataWrite& piece : pieces)
        for (std::size_t i = 0; i < piece.data.size(); ++i)
            chosen.write(piece.address + static_cast<std::uint32_t>(i), piece.data[i]);
    // Has to be settled before the bytes are sorted below, because in_handshake_dump answers by
    // it: a byte in a D-20 area would otherwise be counted as left out. D-20 data in the base is
    // enough too.
    const bool d20 = holds_d20_areas(chosen) || holds_d20_areas(image);
    // Bytes per area name. Being a map, it gives one note for each area, sorted by name and not by
    // the order of the writes.
    std::map<std::string, std::uint32_t> left_out;
    for (const DataWrite& piece : pieces)
        for (std::size_t i = 0; i < piece.data.size(); ++i) {
            const std::uint32_t at = piece.address + static_cast<std::uint32_t>(i);
            if (d10::in_handshake_dump(at, d20)) {
                // Replaces the base's byte. Where two writes cover the same address, the later one
                // in the bank's order stays.
                image.write(at, piece.data[i]);
            } else {
                // Counted by area: the D-5's blocks and other data outside
                // the D-10's areas by their names too, never byte by byte.
                const Area* area = d10::find_area(at);
                const std::string foreign = d10::foreign_area_name(at);
                ++left_out[area != nullptr    ? std::string(area->name)
                           : !foreign.empty() ? foreign
                                              : std::string(tool_text("data outside every area"))];
            }
        }
    // Asked after the input has been laid over the base, so the two together may make the areas
    // whole.
    const std::string missing = missing_dump_areas(image, d20);
    if (!missing.empty())
        return refusal(formatted(tool_text("not all of %s is held, and a handshake dump of all "
                                           "holds them whole; --base FILE names a whole dump to "
                                           "fill the rest from"),
                                 missing.c_str()));
    Conversion result;
    result.ok = true;
    result.file = d10::handshake_dump(image, device_of(bank, request), d20);
    for (const auto& [area, bytes] : left_out)
        result.notes.push_back(
            bytes == 1
                ? formatted(tool_text("1 byte of %s left out: a handshake dump of all holds none"),
                            area.c_str())
                : formatted(
                      tool_text("%u bytes of %s left out: a handshake dump of all holds none"),
                      bytes, area.c_str()));
    return result;
}

// Records or tones that a set holds at other numbers than the input's, each
// as (from, to).
using Moves = std::vector<std::pair<std::string, std::string>>;

// The notes of one kind of move: one for each, or one line that counts
// them with the first (a set from a whole dump moves dozens of tones).
struct MoveTexts {
    const char* each;           // "tone %s goes to %s in the set"
    const char* counted;        // the count, the first move; "--verbose lists them"
    const char* counted_alone;  // the same without the hint
};

constexpr MoveTexts TIMBRE_MOVE_TEXTS = {
    translatable("timbre %s goes to %s in the set"),
    translatable("%zu timbres take new places in the set, from A-11 on in their order (%s -> %s, "
                 "...; --verbose lists them)"),
    translatable("%zu timbres take new places in the set, from A-11 on in their order (%s -> %s, "
                 "...)")};
constexpr MoveTexts PATCH_MOVE_TEXTS = {
    translatable("patch %s goes to %s in the set"),
    translatable("%zu patches take new places in the set, from A-11 on in their order (%s -> %s, "
                 "...; --verbose lists them)"),
    translatable("%zu patches take new places in the set, from A-11 on in their order (%s -> %s, "
                 "...)")};
constexpr MoveTexts TONE_MOVE_TEXTS = {
    translatable("tone %s goes to %s in the set"),
    translatable("%zu tones take new numbers in the set, from i01 on in their order (%s -> %s, "
                 "...; --verbose lists them)"),
    translatable("%zu tones take new numbers in the set, from i01 on in their order (%s -> %s, "
                 "...)")};

void note_moves(std::vector<std::string>& notes, const Moves& moves, MoveNotes how,
                const MoveTexts& texts) {
    if (moves.empty()) return;
    if (moves.size() == 1 || how == MoveNotes::listed) {
        for (const auto& [from, to] : moves)
            notes.push_back(formatted(tool_text(texts.each), from.c_str(), to.c_str()));
        return;
    }
    notes.push_back(formatted(
        tool_text(how == MoveNotes::counted_listable ? texts.counted : texts.counted_alone),
        moves.size(), moves.front().first.c_str(), moves.front().second.c_str()));
}

// Builds a set file in four steps: gather the records, find the tones that go with them, give
// those tones new numbers from 0 up, and point the records at the new numbers. The steps depend on
// this order.
Conversion to_set(const Bank& bank, const Request& request) {
    const bool timbres = request.output == OutputKind::timbre_set;
    const Area& area = timbres ? d10::TIMBRE_MEMORY : d10::PATCH_MEMORY;
    // A record is taken whole or not at all. The selection is asked about its first address only,
    // and the bank has to hold all of its bytes.
    auto chosen = [&](std::uint32_t start, std::uint32_t count) {
        return (!request.only || request.only->contains(start)) && bank.holds(start, count);
    };
    // Two parallel lists: numbers[r] is the panel number that records[r] had in the input, while r
    // is its place in the set. Gaps close up, so the records at indexes 2 and 5 go to 0 and 1.
    std::vector<Bytes> records;
    std::vector<std::string> numbers;
    for (std::uint32_t n = 0; n < area.record_count; ++n) {
        const std::uint32_t start = d10::record_address(area, n);
        if (!chosen(start, area.record_bytes)) continue;
        Bytes record(area.record_bytes);
        for (std::uint32_t i = 0; i < area.record_bytes; ++i)
            record[i] = bank.image.read(start + i);
        records.push_back(std::move(record));
        numbers.push_back(d10::panel_number(area.kind, static_cast<int>(n)));
    }
    // The tone fields of each record: a timbre's one, a patch's lower and
    // upper.
    const std::vector<std::size_t> tone_fields =
        timbres ? std::vector<std::size_t>{0} : std::vector<std::size_t>{2, 4};
    // Asks the bank alone and not the selection: the tones that a selected timbre or patch plays
    // come along even when --only does not name them.
    auto tone_held = [&](int number) {
        return bank.holds(d10::record_address(d10::TONE_MEMORY, static_cast<std::uint32_t>(number)),
                          d10::TONE_RECORD_BYTES);
    };
    // A tone field is two bytes. A first byte of 2 makes the second one a number in tone memory;
    // records with another first byte there ask for no tone of the set. Being sets, these hold a
    // tone once however many records play it, and list the numbers in ascending order.
    std::set<int> wanted;
    std::set<int> not_held;
    for (const Bytes& record : records)
        for (std::size_t field : tone_fields)
            if (record[field] == 2 && record[field + 1] < d10::TONE_MEMORY.record_count) {
                // The number goes to one of the two sets, by whether the bank holds the tone's
                // whole record.
                const int number = record[field + 1];
                (tone_held(number) ? wanted : not_held).insert(number);
            }
    // Tones that the selection names go in even if no chosen record plays them.
    if (request.only)
        for (std::uint32_t n = 0; n < d10::TONE_MEMORY.record_count; ++n)
            if (chosen(d10::record_address(d10::TONE_MEMORY, n), d10::TONE_RECORD_BYTES))
                wanted.insert(static_cast<int>(n));
    // A set of tones alone (no records of the set's kind): every tone held
    // goes into it, so such a set comes back from a .syx as it went. A set
    // written again from a set (memedit, memconv A.tmb B.tmb) keeps every
    // tone it held, also one that no record plays any more after an edit.
    if ((records.empty() || bank.set) && !request.only)
        for (std::uint32_t n = 0; n < d10::TONE_MEMORY.record_count; ++n)
            if (tone_held(static_cast<int>(n))) wanted.insert(static_cast<int>(n));
    // Either kind alone makes a set: records without tones, or tones without records.
    if (records.empty() && wanted.empty())
        return refusal(formatted(
            timbres ? tool_text("the data holds no timbres and no tones for a .tmb set; %s")
                    : tool_text("the data holds no patches and no tones for a .ptc set; %s"),
            held_areas_text(bank).c_str()));
    if (records.size() > d10::SET_MAX_RECORDS)
        return refusal(tool_text("too many records for a set file"));

    // memprep writes a set's tones to i01, i02, ... in file order: the
    // records are pointed at those.
    std::map<int, int> renumbered;
    // The size is read before the entry goes in, so it is the next free number. Wanted tones 3, 7
    // and 12 become 0, 1 and 2.
    for (int number : wanted) renumbered.emplace(number, static_cast<int>(renumbered.size()));
    d10::SetFile set;
    set.kind = timbres ? d10::SET_KIND_TIMBRE : d10::SET_KIND_PATCH;
    // With 7 renumbered to 1, a timbre that begins with the bytes 2, 7 now begins with 2, 1. The
    // bytes behind the field stay untouched.
    for (std::size_t r = 0; r < records.size(); ++r) {
        for (std::size_t field : tone_fields) {
            if (records[r][field] != 2) continue;
            // A tone that is not held has no new number, so its field keeps the old one; the notes
            // at the end name such tones.
            const auto it = renumbered.find(records[r][field + 1]);
            if (it != renumbered.end())
                records[r][field + 1] = static_cast<std::uint8_t>(it->second);
        }
    }
    // Takes a copy, so the tone fields have to be rewritten before this line.
    set.records = records;
    // Goes through the tones in the same ascending order as the renumbering did. That puts tone k
    // of the set where the records with the new number k look for it.
    for (int number : wanted) {
        const std::uint32_t start =
            d10::record_address(d10::TONE_MEMORY, static_cast<std::uint32_t>(number));
        Bytes tone(d10::TONE_RECORD_BYTES);
        for (std::uint32_t i = 0; i < d10::TONE_RECORD_BYTES; ++i)
            tone[i] = bank.image.read(start + i);
        set.tones.push_back(std::move(tone));
    }
    // The requested name comes first, then the input set's own, then the default.
    std::string name = request.set_name ? *request.set_name
                       : bank.set       ? d10::set_name_text(*bank.set)
                                        : request.default_set_name;
    // The limit counts bytes, not characters. The cut keeps the copy below inside the fixed field;
    // a shorter name leaves the rest of the field as SetFile sets it up.
    name.resize(std::min(name.size(), d10::SET_NAME_BYTES));
    std::copy(name.begin(), name.end(), set.name.begin());

    Conversion result;
    // Checked before anything is written, so a set that breaks the format's rules gives a refusal
    // and no bytes.
    const std::string error = d10::set_file_error(set);
    if (!error.empty()) return refusal(error);
    result.ok = true;
    result.file = d10::write_set_file(set);
    Moves record_moves, tone_moves;
    // r counts the places in the set, so a record is noted only when its old panel number differs
    // from the one at r. A run that already started at the first place without gaps gives no
    // notes.
    for (std::size_t r = 0; r < numbers.size(); ++r) {
        const std::string place = d10::panel_number(area.kind, static_cast<int>(r));
        if (numbers[r] != place) record_moves.push_back({numbers[r], place});
    }
    // Compares the indexes from 0 and turns them into panel numbers just for the note. The map's
    // order lists the moves by old number.
    for (const auto& [old_number, new_number] : renumbered)
        if (old_number != new_number)
            tone_moves.push_back({d10::panel_number(d10::RecordKind::tone, old_number),
                                  d10::panel_number(d10::RecordKind::tone, new_number)});
    note_moves(result.notes, record_moves, request.move_notes,
               timbres ? TIMBRE_MOVE_TEXTS : PATCH_MOVE_TEXTS);
    note_moves(result.notes, tone_moves, request.move_notes, TONE_MOVE_TEXTS);
    // Two different outcomes for a field that kept its old number. In a set of 3 tones, a field
    // still holding index 1 meets the set's second tone, which is another one; a field holding
    // index 40 points behind the set's tones.
    for (int number : not_held) {
        const std::string tone = d10::panel_number(d10::RecordKind::tone, number);
        result.notes.push_back(formatted(
            number < static_cast<int>(set.tones.size())
                ? tool_text("tone %s is used but not held: the records keep pointing at it, where "
                            "the set writes one of its own tones")
                : tool_text("tone %s is used but not held: the records keep pointing at it"),
            tone.c_str()));
    }
    return result;
}

// The text form or its JSON: the chosen writes, every byte of them.
Conversion to_text(const Bank& bank, const Request& request, const std::vector<DataWrite>& pieces) {
    // An empty piece list means that the selection met none of the bank's data.
    if (pieces.empty()) return refusal(tool_text("no data to convert"));
    // Passes the device on as an optional, without the base or the default that device_of falls
    // back on: an input that names no device gives a text that names none.
    const d10::Bank chosen = d10::bank_of_writes(
        bank.kind, pieces, request.device ? request.device : bank.device, bank.set);
    const std::string text = request.output == OutputKind::text
                                 ? d10::bank_text(chosen)
                                 : banks::json_pretty(banks::bank_json(chosen));
    Conversion result;
    result.ok = true;
    result.file.assign(text.begin(), text.end());
    return result;
}

}  // namespace

// The .json extension is tested first because d10::BankKind, as the switch shows, has no kind for
// it. A name without a dot gets an empty extension and goes on to bank_kind_of_name.
std::optional<OutputKind> output_kind_of_name(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    std::string extension = dot == std::string::npos ? "" : path.substr(dot);
    // The cast to unsigned char is needed: tolower has no defined result for the negative values a
    // plain char can have, as in a name with accented letters.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".json") return OutputKind::json;
    const std::optional<d10::BankKind> kind = d10::bank_kind_of_name(path);
    if (!kind) return std::nullopt;
    switch (*kind) {
        case d10::BankKind::dump:
            return OutputKind::dump;
        case d10::BankKind::syx:
            return OutputKind::syx;
        case d10::BankKind::smf:
            return OutputKind::smf;
        case d10::BankKind::timbre_set:
            return OutputKind::timbre_set;
        case d10::BankKind::patch_set:
            return OutputKind::patch_set;
        case d10::BankKind::text:
            return OutputKind::text;
    }
    return std::nullopt;
}

// Naming a device rules this out even when it equals the input's, since the number sits inside
// each message and they are then built anew. A base changes nothing here.
bool keeps_messages(const Bank& bank, const Request& request) {
    const bool message_input = bank.kind == d10::BankKind::syx || bank.kind == d10::BankKind::smf;
    const bool message_output =
        request.output == OutputKind::syx || request.output == OutputKind::smf;
    return message_input && message_output && !request.only && !request.device;
}

// A count of 0 covers both no data and data that fits no known model. Both give an empty text, and
// convert tells them apart by any_data.
std::string other_models_of(const Bank& bank) {
    if (bank.model.count() == 0 || bank.model.fits_model(d10::Model::d10)) return "";
    return d10::fitting_models_text(bank.model);
}

Conversion convert(const Bank& bank, const Request& request) {
    std::vector<std::string> notes;
    if (bank.damaged_count > 0) {
        // The problems name the first few of each kind and count the rest.
        const auto first = std::find_if(bank.problems.begin(), bank.problems.end(),
                                        [](const d10::StreamProblem& p) { return p.damaged; });
        // first is read without a test against end(): a damaged_count above 0 has to come with at
        // least one problem marked as damaged. The refusal carries that problem's offset.
        if (!request.force)
            return refusal(
                bank.set
                    ? formatted(tool_text("%s (--force converts the rest)"), first->what.c_str())
                : bank.damaged_count == 1
                    ? formatted(tool_text("%s; 1 damaged message in all (--force converts the "
                                          "rest)"),
                                first->what.c_str())
                    : formatted(tool_text("%s; %zu damaged messages in all (--force converts the "
                                          "rest)"),
                                first->what.c_str(), bank.damaged_count),
                first->offset);
        // Reached with --force. A problem with more above 0 stands for several of its kind, hence
        // the other wording.
        for (const d10::StreamProblem& problem : bank.problems)
            if (problem.damaged)
                notes.push_back(formatted(problem.more == 0
                                              ? tool_text("offset %zu: %s: left out")
                                              : tool_text("offset %zu: %s, all left out"),
                                          problem.offset, problem.what.c_str()));
    }
    // The outputs laid out by the D-10/D-20's memory map. The message and text outputs carry
    // addresses along with their data.
    const bool d10_output = request.output == OutputKind::dump ||
                            request.output == OutputKind::timbre_set ||
                            request.output == OutputKind::patch_set;
    const std::string other_model = other_models_of(bank);
    // Another model's data never moves into the D-10's map: its areas lie
    // elsewhere or hold other records at the same addresses.
    if (!other_model.empty() && (d10_output || request.only))
        return refusal(
            d10_output
                ? formatted(tool_text("the data is for the %s, whose memory map is not the "
                                      "D-10/D-20's: a %s holds the D-10/D-20's data; it converts "
                                      "to .syx or .mid as it is"),
                            other_model.c_str(), output_name(request.output))
                : formatted(tool_text("the data is for the %s, whose memory map is not the "
                                      "D-10/D-20's: --only names the D-10/D-20's areas; it "
                                      "converts to .syx or .mid as it is"),
                            other_model.c_str()));
    // Data is there but matches no model's map. For these outputs that takes --force; the other
    // outputs go on without a word.
    if (d10_output && bank.model.any_data && bank.model.count() == 0) {
        if (!request.force)
            return refusal(
                tool_text("the data fits no known model, the D-10/D-20's map among them (--force "
                          "converts what lies in the D-10/D-20's areas)"));
        notes.push_back(
            tool_text("the data fits no known model: what lies in the D-10/D-20's areas is "
                      "converted, as --force asks"));
    }
    // A file without data converts to nothing, whatever a base holds.
    if (!bank.model.any_data && !keeps_messages(bank, request))
        return refusal(
            formatted(tool_text("no data to convert: %s"), d10::no_data_text(bank).c_str()));
    // The base is checked for every output kind, also for those that take nothing from its image.
    if (request.base != nullptr) {
        const Bank& base = *request.base;
        // Collects the outcome of the three tests so that base_at_fault is set in one place. Their
        // order gives the most telling reason: an empty base would fail the last test too, with a
        // list of areas instead of what it holds.
        Conversion fault;
        if (!base.model.any_data)
            fault = refusal(formatted(tool_text("a base is a whole dump of a D-10/D-20, and this "
                                                "holds %s"),
                                      d10::no_data_text(base).c_str()));
        else if (!base.model.fits_model(d10::Model::d10))
            fault = refusal(formatted(tool_text("a base is a whole dump of a D-10/D-20, and this "
                                                "is for the %s"),
                                      d10::fitting_models_text(base.model).c_str()));
        else if (const std::string missing = missing_dump_areas(base.image); !missing.empty())
            fault = refusal(formatted(tool_text("a base is a whole dump of a D-10/D-20, and this "
                                                "does not hold all of %s"),
                                      missing.c_str()));
        if (!fault.error.empty()) {
            fault.base_at_fault = true;
            return fault;
        }
    }
    // The bank's own writes when all of them are converted as they are: a
    // copy would double what a file of a million messages costs.
    std::vector<DataWrite> chosen;
    if (request.only || bank.set) chosen = chosen_writes(bank, request);
    // Both arms are named vectors, so the reference binds to one of them and nothing is copied. A
    // temporary in either arm would bring the copy back. chosen must stay declared before this and
    // unchanged while the builders run.
    const std::vector<DataWrite>& pieces = request.only || bank.set ? chosen : bank.writes;
    Conversion result;
    switch (request.output) {
        case OutputKind::syx:
        case OutputKind::smf:
            // The copying path leaves pieces unused. keeps_messages has already ruled out a
            // selection and a device, the two things it could not honour.
            result = keeps_messages(bank, request) ? to_same_messages(bank, request)
                                                   : to_messages(bank, request, pieces);
            break;
        case OutputKind::dump:
            result = to_dump(bank, request, pieces);
            break;
        case OutputKind::timbre_set:
        case OutputKind::patch_set:
            result = to_set(bank, request);
            break;
        case OutputKind::text:
        case OutputKind::json:
            result = to_text(bank, request, pieces);
            break;
    }
    // The notes about damage and the model come first, then the builder's. They are attached even
    // if the builder refused, while the refusals above return without notes.
    notes.insert(notes.end(), result.notes.begin(), result.notes.end());
    result.notes = std::move(notes);
    return result;
}

}  // namespace banks
