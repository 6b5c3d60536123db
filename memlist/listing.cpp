#include "memlist/listing.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>

#include "banks/bank_convert.h"
#include "banks/bank_json.h"
#include "banks/json.h"
#include "d10/params.h"
#include "d10/records.h"
#include "host/catalog.h"
#include "host/console.h"

namespace memlist {

using namespace host;
using namespace banks;

namespace {

using d10::Bank;
using d10::MapImage;
using d10::ModelArea;
using d10::RecordLayout;

std::vector<std::uint8_t> record_bytes(const MapImage& image, std::uint32_t start,
                                       std::uint32_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::uint32_t i = 0; i < count; ++i) bytes[i] = image.read(start + i);
    return bytes;
}

// A preset or rhythm tone's name; empty for an internal tone and OFF, and
// for another model than the D-10/D-20, whose presets are its own.
std::string rom_name(d10::Model model, d10::ToneRef tone) {
    if (model != d10::Model::d10 || tone.group == 2 || tone.number < 0) return "";
    return d10::rom_tone_name(tone.group, tone.number);
}

// A rhythm key's tone code as a tone: 0-63 internal, 64-126 rhythm tones.
d10::ToneRef rhythm_tone(int code) {
    if (code < 64) return {2, code};
    if (code < d10::RHYTHM_TONE_OFF) return {d10::RHYTHM_TONE_GROUP, code - 64};
    return {d10::RHYTHM_TONE_GROUP, -1};
}

// A timbre's or patch's tone, with the name of an internal tone the bank
// holds.
std::optional<std::string> held_tone_name(const MapImage& image, d10::ToneRef tone) {
    if (tone.group != 2 || tone.number < 0) return std::nullopt;
    const ModelArea* tones = d10::find_model_area(image.model(), d10::TONE_MEMORY.start);
    if (tones == nullptr || tones->layout != RecordLayout::named ||
        tone.number >= static_cast<int>(tones->area.record_count))
        return std::nullopt;
    const std::uint32_t start =
        d10::record_address(tones->area, static_cast<std::uint32_t>(tone.number));
    if (!image.holds(start + tones->name_offset, tones->name_length)) return std::nullopt;
    return d10::printable_text(
        record_bytes(image, start + tones->name_offset, tones->name_length).data(),
        tones->name_length);
}

RecordLine describe_record(const MapImage& image, const ModelArea& area, int record) {
    const std::uint32_t start = d10::record_address(area.area, static_cast<std::uint32_t>(record));
    const std::vector<std::uint8_t> bytes = record_bytes(image, start, area.area.record_bytes);
    RecordLine line{area.word,    d10::model_record_number(area, record),
                    std::nullopt, std::nullopt,
                    area.layout,  {},
                    std::nullopt};
    if (area.name_length > 0)
        line.name = d10::printable_text(bytes.data() + area.name_offset, area.name_length);
    switch (area.layout) {
        case RecordLayout::tone_ref: {
            const d10::ToneRef tone = d10::timbre_tone(bytes.data());
            line.tone = d10::tone_ref_text(tone);
            line.tone_names = {rom_name(image.model(), tone)};
            line.name = held_tone_name(image, tone);
            break;
        }
        case RecordLayout::two_tones: {
            const d10::ToneRef lower = d10::patch_lower_tone(bytes.data());
            const d10::ToneRef upper = d10::patch_upper_tone(bytes.data());
            line.tone = d10::tone_ref_text(lower) + "/" + d10::tone_ref_text(upper);
            line.tone_names = {rom_name(image.model(), lower), rom_name(image.model(), upper)};
            break;
        }
        case RecordLayout::rhythm_key: {
            line.tone = d10::rhythm_tone_text(bytes[0]);
            const d10::ToneRef tone = rhythm_tone(bytes[0]);
            line.tone_names = {rom_name(image.model(), tone)};
            line.name = held_tone_name(image, tone);
            // Every model numbers its rhythm keys by their MIDI notes.
            if (!line.number.empty() &&
                line.number.find_first_not_of("0123456789") == std::string::npos)
                line.note = d10::note_name(std::stoi(line.number));
            break;
        }
        case RecordLayout::named:
        case RecordLayout::block:
            break;
    }
    return line;
}

// Runs of present bytes; in tone memory the padding behind a tone does not
// break a run when the next tone is there too.
void add_area_runs(const MapImage& image, const ModelArea& model_area, std::vector<AreaLine>& out) {
    const d10::Area& area = model_area.area;
    const bool padded = area.stride > area.record_bytes;
    auto padding = [&](std::uint32_t at) {
        return padded && (at - area.start) % area.stride >= area.record_bytes;
    };
    std::uint32_t at = area.start;
    while (at < area.end()) {
        if (!image.present(at)) {
            ++at;
            continue;
        }
        const std::uint32_t start = at;
        std::uint32_t end = at;
        while (at < area.end()) {
            if (image.present(at)) {
                end = ++at;
            } else if (padding(at)) {
                ++at;
            } else {
                break;
            }
        }
        out.push_back({area.name, start, end - start});
        at = end;
    }
}

// The name of an area no model has is kept in English, as JSON gives it,
// and shown in the listing's language.
constexpr const char* UNKNOWN_AREA = host::translatable("unknown area");

// An area's name as the text listing shows it.
std::string shown_area_name(const AreaLine& area) {
    return area.name == UNKNOWN_AREA ? tool_text(UNKNOWN_AREA) : area.name;
}

// Data outside the map, named by the model that has an area there.
void add_outside_areas(const MapImage& image, std::vector<AreaLine>& out) {
    for (const MapImage::Run& run : image.outside()) {
        const std::string name = d10::other_models_area_name(image.model(), run.start);
        out.push_back({name.empty() ? UNKNOWN_AREA : name, run.start,
                       static_cast<std::uint32_t>(run.bytes.size())});
    }
}

// The heading of a record area's part of the listing; another area (a
// temporary one, another model's) by its name.
std::string heading(const std::string& area) {
    if (area == "timbre") return tool_text("timbres");
    if (area == "patch") return tool_text("patches");
    if (area == "tone") return tool_text("tones");
    if (area == "rhythm") return tool_text("rhythm set-up");
    return area;
}

// The model as the listing shows it: a model's name as it is, the words
// d10::model_text says of no model or an unclear one translated.
constexpr const char* MODEL_WORDS[] = {translatable("no data"), translatable("no known model"),
                                       translatable("LA synthesizer, model unclear")};
std::string model_shown(const std::string& model) {
    for (const char* words : MODEL_WORDS)
        if (model == words) return tool_text(words);
    return model;
}

std::string hex_id(std::uint8_t id) {
    char text[8];
    std::snprintf(text, sizeof text, "%02XH", id);
    return text;
}

std::string pad(std::string text, std::size_t width) {
    if (text.size() < width) text.resize(width, ' ');
    return text;
}

// The columns UTF-8 text takes on a terminal: a Japanese character two.
std::size_t columns_of(const std::string& text) {
    std::size_t columns = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        columns += length >= 3 ? 2 : 1;
        i += length;
    }
    return columns;
}

// Padded to a width in columns.
std::string pad_columns(std::string text, std::size_t width) {
    const std::size_t columns = columns_of(text);
    if (columns < width) text.append(width - columns, ' ');
    return text;
}

}  // namespace

std::string RecordLine::shown_number() const {
    return note ? *note + " (" + number + ")" : number;
}

std::string RecordLine::shown_tone() const {
    if (!tone) return "";
    std::string shown;
    std::size_t start = 0;
    for (std::size_t i = 0; start <= tone->size(); ++i) {
        const std::size_t end = std::min(tone->find('/', start), tone->size());
        if (i > 0) shown += " / ";
        shown += tone->substr(start, end - start);
        if (i < tone_names.size() && !tone_names[i].empty()) shown += " (" + tone_names[i] + ")";
        start = end + 1;
    }
    return shown;
}

Listing make_listing(const std::string& file, const Bank& bank, bool reasons) {
    Listing listing;
    listing.file = file;
    listing.kind = d10::bank_kind_key(bank.kind);
    listing.kind_text = tool_text(d10::bank_kind_text(bank.kind));
    // The JSON form is read as the text form's twin (the same writes), by
    // its name: the heading names the form the file is in.
    if (bank.kind == d10::BankKind::text &&
        banks::output_kind_of_name(file) == banks::OutputKind::json)
        listing.kind_text = tool_text("bank text in JSON (.json)");
    listing.model = d10::model_text(bank.model);
    if (bank.model.count() > 1) listing.fitting_models = d10::fitting_models_text(bank.model);
    for (d10::Model model : d10::all_models)
        if (bank.model.fits_model(model)) listing.fits.push_back(d10::model_name(model));
    listing.messages = bank.messages_read;
    listing.of_messages = bank.kind == d10::BankKind::dump || bank.kind == d10::BankKind::syx ||
                          bank.kind == d10::BankKind::smf;
    if (reasons)
        for (d10::Model model : d10::all_models)
            listing.reasons.push_back({d10::model_name(model), bank.model.fits_model(model),
                                       bank.model.reasons[static_cast<int>(model)]});
    if (bank.set)
        listing.set_name = data_text(d10::set_name_text(*bank.set), ConsoleEncoding::UTF8);
    if (bank.kind == d10::BankKind::smf) {
        listing.notes.push_back(formatted(bank.smf_tracks == 1 ? tool_text("format %d, %d track")
                                                               : tool_text("format %d, %d tracks"),
                                          static_cast<int>(bank.smf_format),
                                          static_cast<int>(bank.smf_tracks)));
        if (bank.trailing_bytes > 0)
            listing.notes.push_back(
                formatted(tool_text("%zu bytes after the last track, passed over"),
                          static_cast<std::size_t>(bank.trailing_bytes)));
    }
    if (!bank.model.any_data && !bank.set) listing.notes.push_back(d10::no_data_text(bank));
    if (bank.real_time_bytes > 0)
        listing.notes.push_back(
            formatted(tool_text("%zu real-time bytes (active sensing, clock) between the "
                                "messages, passed over"),
                      static_cast<std::size_t>(bank.real_time_bytes)));
    if (bank.device)
        listing.notes.push_back(formatted(tool_text("unit %d (device ID %s)"), *bank.device + 1,
                                          hex_id(*bank.device).c_str()));

    const d10::ModelMap& map = d10::model_map(bank.held.model());
    for (const ModelArea& area : map) add_area_runs(bank.held, area, listing.areas);
    add_outside_areas(bank.held, listing.areas);

    for (const ModelArea& area : map) {
        if (!area.lists_records()) continue;
        for (std::uint32_t n = 0; n < area.area.record_count; ++n)
            if (bank.held.holds(d10::record_address(area.area, n), area.area.record_bytes))
                listing.records.push_back(describe_record(bank.held, area, static_cast<int>(n)));
    }
    listing.problems = bank.problems;
    return listing;
}

std::string listing_text(const Listing& listing) {
    const std::string model = model_shown(listing.model);
    const char* first_line =
        listing.fitting_models.empty()
            ? (!listing.of_messages    ? tool_text("%s: %s, %s\n")
               : listing.messages == 1 ? tool_text("%s: %s, %s, %zu message\n")
                                       : tool_text("%s: %s, %s, %zu messages\n"))
            : (!listing.of_messages    ? tool_text("%s: %s, %s (fits %s)\n")
               : listing.messages == 1 ? tool_text("%s: %s, %s (fits %s), %zu message\n")
                                       : tool_text("%s: %s, %s (fits %s), %zu messages\n"));
    std::string out =
        listing.fitting_models.empty()
            ? formatted(first_line, listing.file.c_str(), listing.kind_text.c_str(), model.c_str(),
                        listing.messages)
            : formatted(first_line, listing.file.c_str(), listing.kind_text.c_str(), model.c_str(),
                        listing.fitting_models.c_str(), listing.messages);
    if (!listing.reasons.empty()) {
        out += tool_text("  models:\n");
        for (const Listing::Reason& reason : listing.reasons)
            out += formatted(reason.fits ? tool_text("    %s: fits, %s\n")
                                         : tool_text("    %s: does not fit, %s\n"),
                             reason.model.c_str(), reason.why.c_str());
    }
    if (listing.set_name)
        out += formatted(tool_text("  set name: %s\n"), listing.set_name->c_str());
    for (const std::string& note : listing.notes) out += "  " + note + "\n";
    if (!listing.problems.empty()) {
        out += tool_text("  problems:\n");
        for (const d10::StreamProblem& problem : listing.problems)
            out +=
                formatted(tool_text("    offset %zu: %s\n"), problem.offset, problem.what.c_str());
    }
    out += tool_text("  areas:\n");
    if (listing.areas.empty()) out += tool_text("    none\n");
    std::size_t width = 24;
    // An area's name may be in the listing's language ("unknown area").
    for (const AreaLine& area : listing.areas)
        width = std::max(width, columns_of(shown_area_name(area)));
    for (const AreaLine& area : listing.areas)
        out += formatted(
            area.size == 1 ? tool_text("    %s %s  %u byte\n") : tool_text("    %s %s  %u bytes\n"),
            pad_columns(shown_area_name(area), width).c_str(),
            d10::seven_bit_text(area.address).c_str(), area.size);
    std::string area;
    for (const RecordLine& record : listing.records) {
        if (record.area != area) {
            area = record.area;
            out += formatted(tool_text("  %s:\n"), heading(area).c_str());
        }
        // A rhythm key's number with its note: "C4 (60)", 8 columns at most.
        std::string line =
            "    " + pad(record.shown_number(), record.layout == RecordLayout::rhythm_key ? 8 : 5);
        if (record.layout == RecordLayout::tone_ref || record.layout == RecordLayout::rhythm_key) {
            line += " " + record.shown_tone();
            if (record.name) line += " \"" + *record.name + "\"";
        } else if (record.name) {
            line += " \"" + *record.name + "\"";
        }
        // A patch's tones are a word of the listing's language after the
        // number and name.
        out +=
            record.tone && record.layout == RecordLayout::two_tones
                ? formatted(tool_text("%s  tones %s\n"), line.c_str(), record.shown_tone().c_str())
                : line + "\n";
    }
    return out;
}

std::string listing_json(const Listing& listing) {
    auto string_or_null = [](const std::optional<std::string>& text) {
        return text ? Json(*text) : Json(nullptr);
    };
    Json out = {{"file", listing.file},
                {"kind", listing.kind},
                {"model", listing.model},
                {"fits", listing.fits},
                {"messages", listing.messages}};
    if (!listing.reasons.empty()) {
        Json& reasons = out["reasons"] = Json::array();
        for (const Listing::Reason& reason : listing.reasons)
            reasons.push_back(
                {{"model", reason.model}, {"fits", reason.fits}, {"why", reason.why}});
    }
    if (listing.set_name) out["set_name"] = *listing.set_name;
    Json& areas = out["areas"] = Json::array();
    for (const AreaLine& area : listing.areas)
        areas.push_back({{"name", area.name},
                         {"address", d10::seven_bit_text(area.address)},
                         {"size", area.size}});
    Json& records = out["records"] = Json::array();
    for (const RecordLine& record : listing.records) {
        records.push_back({{"area", record.area},
                           {"number", record.number},
                           {"name", string_or_null(record.name)},
                           {"tone", string_or_null(record.tone)}});
        if (record.tone) {
            Json& names = records.back()["tone_names"] = Json::array();
            for (const std::string& name : record.tone_names)
                names.push_back(name.empty() ? Json(nullptr) : Json(name));
        }
        if (record.note) records.back()["note"] = *record.note;
    }
    Json& problems = out["problems"] = Json::array();
    for (const d10::StreamProblem& problem : listing.problems)
        if (problem.more > 0)
            problems.push_back(
                {{"offset", problem.offset}, {"what", problem.what}, {"more", problem.more}});
        else
            problems.push_back({{"offset", problem.offset}, {"what", problem.what}});
    return json_line(out);
}

namespace {

// What a record shows in a difference line: its tone, or its name; and
// the same as the listing shows it, a preset tone with its name.
std::pair<std::optional<std::string>, std::optional<std::string>> difference_subject(
    const MapImage& image, const ModelArea& area, int record) {
    const RecordLine line = describe_record(image, area, record);
    if (line.layout == RecordLayout::tone_ref || line.layout == RecordLayout::rhythm_key)
        return {line.tone, line.shown_tone() + (line.name ? " \"" + *line.name + "\"" : "")};
    return {line.name, line.name};
}

// A text of the tools' catalog in English and in the listing's language.
template <typename... Arguments>
Said said(const char* format, Arguments... arguments) {
    return {formatted(format, arguments...), formatted(tool_text(format), arguments...)};
}
Said said(const char* text) {
    return {text, tool_text(text)};
}

Said bytes_differ_text(std::size_t count) {
    return count == 1 ? said(translatable("1 byte differs"))
                      : said(translatable("%zu bytes differ"), count);
}

// The model both banks are compared by: one both fit, the one each is read
// by first; the D-10's when they have none in common.
d10::Model common_model(const Bank& a, const Bank& b) {
    for (d10::Model model : {a.held.model(), b.held.model()})
        if (a.model.fits_model(model) && b.model.fits_model(model)) return model;
    for (d10::Model model : d10::all_models)
        if (a.model.fits_model(model) && b.model.fits_model(model)) return model;
    return d10::Model::d10;
}

// What goes with a value, as --record shows it: a preset tone's name, or
// an internal tone's when its bank holds it.
std::string value_note(const MapImage& image, const d10::Parameter& parameter,
                       const d10::Value& value) {
    if (!value.in_range) return value.note;
    std::optional<std::string> name;
    if (parameter.shown == d10::Shown::tone && value.stored[0] == 2)
        name = held_tone_name(image, {2, value.stored[1]});
    if (parameter.shown == d10::Shown::rhythm_tone && value.stored[0] < 64)
        name = held_tone_name(image, {2, value.stored[0]});
    if (!name) return value.note;
    while (!name->empty() && name->back() == ' ') name->pop_back();
    return *name;
}

// The parameters of a D-10 record that differ between its bytes in two
// images.
std::vector<DiffEntry::Change> changed_parameters(const d10::ParameterTable& table,
                                                  const MapImage& image_a, const MapImage& image_b,
                                                  const std::vector<std::uint8_t>& a,
                                                  const std::vector<std::uint8_t>& b) {
    std::vector<DiffEntry::Change> changes;
    for (const d10::Parameter& parameter : table.parameters) {
        const d10::Value old_value = d10::read_value(parameter, a.data());
        const d10::Value new_value = d10::read_value(parameter, b.data());
        if (old_value.stored != new_value.stored)
            changes.push_back({parameter.name, parameter.name_ja, old_value.shown, new_value.shown,
                               value_note(image_a, parameter, old_value),
                               value_note(image_b, parameter, new_value)});
    }
    return changes;
}

// The D-10's table of parameters for an area of a model's map: the D-10's
// own areas only.
const d10::ParameterTable* d10_table(d10::Model model, const ModelArea& area) {
    if (model != d10::Model::d10) return nullptr;
    const d10::Area* own = d10::find_area(area.start());
    if (own == nullptr || own->start != area.start() || own->record_bytes != area.area.record_bytes)
        return nullptr;
    return d10::table_of(*own);
}

void compare_memory(const Bank& bank_a, const Bank& bank_b, bool by_parameter,
                    Differences& result) {
    const d10::Model model = common_model(bank_a, bank_b);
    result.model = d10::model_name(model);
    const MapImage a = d10::map_image(bank_a, model), b = d10::map_image(bank_b, model);
    for (const ModelArea& area : d10::model_map(model)) {
        const bool in_a = a.holds_any(area.start(), area.area.size());
        const bool in_b = b.holds_any(area.start(), area.area.size());
        if (!in_a && !in_b) continue;
        if (in_a != in_b) {
            result.entries.push_back({area.area.name, in_a ? said(translatable("only in A"))
                                                           : said(translatable("only in B"))});
            continue;
        }
        for (std::uint32_t n = 0; n < area.area.record_count; ++n) {
            const std::uint32_t start = d10::record_address(area.area, n);
            std::size_t differ = 0, only_a = 0, only_b = 0, both = 0;
            for (std::uint32_t i = 0; i < area.area.record_bytes; ++i) {
                const bool pa = a.present(start + i), pb = b.present(start + i);
                if (pa && pb) {
                    differ += a.read(start + i) != b.read(start + i);
                    ++both;
                } else {
                    only_a += pa, only_b += pb;
                }
            }
            const int record = static_cast<int>(n);
            const std::string subject =
                area.area.record_count == 1
                    ? std::string(area.area.name)
                    : std::string(area.word) + " " + d10::model_record_number(area, record);
            // A rhythm key is shown with its note, as memedit takes it; JSON
            // keeps the number and gives the note beside it.
            const RecordLine line =
                describe_record(a.holds_any(start, area.area.record_bytes) ? a : b, area, record);
            DiffEntry entry{Said(subject, area.area.record_count == 1
                                              ? subject
                                              : std::string(area.word) + " " + line.shown_number()),
                            ""};
            if (area.lists_records() && area.area.record_count > 1) entry.area = area.word;
            entry.address = start;
            entry.note = line.note;
            if (both > 0) ++result.held_by_both;
            if (only_a > 0 || only_b > 0) {
                entry.set_detail(only_a > 0 && only_b > 0
                                     ? said(translatable("only in A and B, in part"))
                                 : only_a > 0 ? said(translatable("only in A"))
                                              : said(translatable("only in B")));
                result.entries.push_back(entry);
                continue;
            }
            if (differ == 0) continue;
            if (area.lists_records() && area.area.record_count > 1) {
                std::tie(entry.a, entry.shown_a) = difference_subject(a, area, record);
                std::tie(entry.b, entry.shown_b) = difference_subject(b, area, record);
                entry.names = area.layout != RecordLayout::tone_ref &&
                              area.layout != RecordLayout::rhythm_key;
            }
            entry.set_detail(bytes_differ_text(differ));
            entry.bytes = differ;
            if (const d10::ParameterTable* table = d10_table(model, area); by_parameter && table) {
                entry.parameters =
                    changed_parameters(*table, a, b, record_bytes(a, start, area.area.record_bytes),
                                       record_bytes(b, start, area.area.record_bytes));
            }
            result.entries.push_back(entry);
        }
    }
    std::vector<MapImage::Run> outside_a = a.outside(), outside_b = b.outside();
    auto same = [](const std::vector<MapImage::Run>& x, const std::vector<MapImage::Run>& y) {
        return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                          [](const MapImage::Run& p, const MapImage::Run& q) {
                              return p.start == q.start && p.bytes == q.bytes;
                          });
    };
    if (!outside_a.empty() && !outside_b.empty()) ++result.held_by_both;
    if (!same(outside_a, outside_b))
        result.entries.push_back(
            {said(translatable("data outside the %s's areas"), d10::model_name(model)),
             outside_a.empty()   ? said(translatable("only in B"))
             : outside_b.empty() ? said(translatable("only in A"))
                                 : said(translatable("differs"))});
}

// The messages at the given offsets, as they are.
std::vector<const d10::FramedMessage*> messages_at(const Bank& bank,
                                                   const std::vector<std::size_t>* offsets) {
    std::vector<const d10::FramedMessage*> chosen;
    for (const d10::FramedMessage& message : bank.messages)
        if (offsets == nullptr ||
            std::binary_search(offsets->begin(), offsets->end(), message.offset))
            chosen.push_back(&message);
    return chosen;
}

// Message by message, in their order: the first few that differ by their
// numbers and offsets, then one line with the count and the last.
// The words of a kind of message in a difference line.
struct MessageTexts {
    const char* one;         // "message %zu (offsets %zu / %zu)"
    const char* more_one;    // "1 more message differs"
    const char* more;        // "%zu more messages differ"
    const char* only_one;    // "message %zu"
    const char* only_range;  // "messages %zu to %zu"
};
constexpr MessageTexts MESSAGE_TEXTS = {
    translatable("message %zu (offsets %zu / %zu)"), translatable("1 more message differs"),
    translatable("%zu more messages differ"), translatable("message %zu"),
    translatable("messages %zu to %zu")};
constexpr MessageTexts MESSAGE_WITHOUT_DATA_TEXTS = {
    translatable("message without data %zu (offsets %zu / %zu)"),
    translatable("1 more message without data differs"),
    translatable("%zu more messages without data differ"), translatable("message without data %zu"),
    translatable("messages without data %zu to %zu")};

void compare_messages(const std::vector<const d10::FramedMessage*>& a,
                      const std::vector<const d10::FramedMessage*>& b, const MessageTexts& what,
                      Differences& result) {
    constexpr std::size_t SHOWN = 5;
    std::size_t differing = 0;
    Said last("");
    const std::size_t common = std::min(a.size(), b.size());
    result.held_by_both += common;
    for (std::size_t i = 0; i < common; ++i) {
        const d10::Bytes& x = a[i]->bytes;
        const d10::Bytes& y = b[i]->bytes;
        if (x == y) continue;
        ++differing;
        const Said subject = said(what.one, i + 1, a[i]->offset, b[i]->offset);
        if (differing > SHOWN) {
            last = subject;
            continue;
        }
        std::size_t differ = 0;
        for (std::size_t k = 0; k < std::min(x.size(), y.size()); ++k) differ += x[k] != y[k];
        DiffEntry entry{subject, x.size() == y.size()
                                     ? bytes_differ_text(differ)
                                     : said(translatable("%zu / %zu bytes"), x.size(), y.size())};
        if (x.size() == y.size()) entry.bytes = differ;
        result.entries.push_back(entry);
    }
    if (differing > SHOWN) {
        result.entries.push_back(
            {differing - SHOWN == 1 ? said(what.more_one) : said(what.more, differing - SHOWN),
             Said(formatted("the last %s", last.english.c_str()),
                  formatted(tool_text("the last %s"), last.shown.c_str()))});
        result.entries.back().count = differing - SHOWN;
    }
    if (a.size() != b.size()) {
        const bool longer_a = a.size() > b.size();
        const std::size_t first = common + 1, last_index = std::max(a.size(), b.size());
        result.entries.push_back(
            {first == last_index ? said(what.only_one, first)
                                 : said(what.only_range, first, last_index),
             longer_a ? said(translatable("only in A")) : said(translatable("only in B"))});
        result.entries.back().count = last_index - common;
    }
}

}  // namespace

std::size_t Differences::count() const {
    std::size_t total = 0;
    for (const DiffEntry& entry : entries) total += entry.count;
    return total;
}

namespace {

// A value as --record shows it: a preset tone with its name.
std::string with_note(const std::string& value, const std::string& note) {
    return note.empty() ? value : value + " (" + note + ")";
}

}  // namespace

std::string DiffEntry::text(bool with_parameters, bool japanese) const {
    auto shown = [&](const std::optional<std::string>& label,
                     const std::optional<std::string>& as_shown) {
        const std::optional<std::string>& text = as_shown ? as_shown : label;
        return names && text ? "\"" + *text + "\"" : text.value_or("");
    };
    std::string line = shown_subject + ": ";
    if (a || b) line += shown(a, shown_a) + " / " + shown(b, shown_b) + ", ";
    line += shown_detail;
    if (with_parameters)
        for (const Change& change : parameters)
            line += "\n  " + (japanese ? change.name_ja : change.name) + ": " +
                    with_note(change.a, change.a_note) + " -> " +
                    with_note(change.b, change.b_note);
    return line;
}

std::vector<std::string> summary_lines(const Differences& differences) {
    std::vector<std::pair<std::string, std::size_t>> counts;
    for (const DiffEntry& entry : differences.entries) {
        if (entry.area.empty()) continue;
        auto it = std::find_if(counts.begin(), counts.end(),
                               [&](const auto& count) { return count.first == entry.area; });
        if (it == counts.end())
            counts.emplace_back(entry.area, 1);
        else
            ++it->second;
    }
    std::vector<std::string> lines;
    for (const auto& [area, count] : counts)
        lines.push_back(formatted(
            count == 1 ? tool_text("%s: %zu record differs") : tool_text("%s: %zu records differ"),
            heading(area).c_str(), count));
    return lines;
}

std::string differences_json(const std::string& a, const std::string& b,
                             const Differences& differences, std::size_t damaged) {
    auto string_or_null = [](const std::optional<std::string>& text) {
        return text ? Json(*text) : Json(nullptr);
    };
    Json out = {{"a", a}, {"b", b}, {"compared", differences.compared}};
    out["reason"] = differences.reason.empty() ? Json(nullptr) : Json(differences.reason);
    out["model"] = differences.model.empty() ? Json(nullptr) : Json(differences.model);
    Json& entries = out["differences"] = Json::array();
    for (const DiffEntry& entry : differences.entries) {
        entries.push_back({{"what", entry.subject},
                           {"a", string_or_null(entry.a)},
                           {"b", string_or_null(entry.b)},
                           {"detail", entry.detail},
                           {"bytes", entry.bytes ? Json(*entry.bytes) : Json(nullptr)},
                           {"count", entry.count}});
        if (entry.note) entries.back()["note"] = *entry.note;
        if (entry.parameters.empty()) continue;
        Json& changes = entries.back()["parameters"] = Json::array();
        for (const DiffEntry::Change& change : entry.parameters)
            changes.push_back({{"name", change.name}, {"a", change.a}, {"b", change.b}});
    }
    out["not_compared_only_in_a"] = differences.not_compared_only_in_a;
    out["not_compared_only_in_b"] = differences.not_compared_only_in_b;
    out["damaged_messages_left_out"] = damaged;
    out["held_by_both"] = differences.held_by_both;
    out["same"] = differences.same();
    return json_line(out);
}

Differences compare_banks(const Bank& a, const Bank& b, bool by_parameter) {
    Differences result;
    bool common = a.model.count() == 0 && b.model.count() == 0;
    for (d10::Model model : d10::all_models)
        common = common || (a.model.fits_model(model) && b.model.fits_model(model));
    if (a.model.any_data && b.model.any_data && common) {
        // Banks of the family read by one map: what their memory holds, and
        // besides it the messages without its data (another model's or
        // maker's, requests).
        result.compared = "memory";
        compare_memory(a, b, by_parameter, result);
        compare_messages(messages_at(a, &a.passed_over), messages_at(b, &b.passed_over),
                         MESSAGE_WITHOUT_DATA_TEXTS, result);
        return result;
    }
    result.compared = "messages";
    const Said reason =
        !a.model.any_data && !b.model.any_data
            ? said(translatable("neither holds D-10 family data"))
        : !a.model.any_data ? said(translatable("A holds no D-10 family data"))
        : !b.model.any_data
            ? said(translatable("B holds no D-10 family data"))
            : Said(formatted("A is for %s, B for %s: no map fits both",
                             d10::model_text(a.model).c_str(), d10::model_text(b.model).c_str()),
                   formatted(tool_text("A is for %s, B for %s: no map fits both"),
                             model_shown(d10::model_text(a.model)).c_str(),
                             model_shown(d10::model_text(b.model)).c_str()));
    result.reason = reason.english;
    result.shown_reason = reason.shown;
    compare_messages(messages_at(a, nullptr), messages_at(b, nullptr), MESSAGE_TEXTS, result);
    return result;
}

RecordListing list_records(const Bank& bank, const d10::Selection& selection) {
    RecordListing listing;
    listing.problems = bank.problems;
    for (const d10::RecordRef& ref : d10::held_records(bank, selection.ranges())) {
        d10::RecordView view = d10::view_record(bank, *ref.area, ref.record);
        for (const d10::ParameterLine& line : view.lines) {
            if (line.value.in_range) continue;
            const d10::Parameter& parameter = *line.parameter;
            std::string stored;
            for (int byte : line.value.stored)
                stored += (stored.empty() ? "" : " ") + std::to_string(byte);
            listing.problems.push_back({d10::write_offset(bank, view.address + parameter.offset),
                                        view.label + " " + parameter.name + ": stored " + stored +
                                            ", outside " + std::to_string(parameter.min) + "-" +
                                            std::to_string(parameter.max)});
        }
        listing.views.push_back(std::move(view));
    }
    std::stable_sort(listing.problems.begin(), listing.problems.end(),
                     [](const d10::StreamProblem& a, const d10::StreamProblem& b) {
                         return a.offset < b.offset;
                     });
    return listing;
}

std::string records_text(const std::string& file, const RecordListing& listing, bool japanese) {
    std::string out;
    for (const d10::RecordView& view : listing.views) {
        // A rhythm key with its note, as memedit takes it: "rhythm C4 (60)".
        const std::string label =
            view.area->kind == d10::RecordKind::rhythm_key && view.area->record_count > 1
                ? d10::record_word(*view.area) + " " +
                      d10::note_name(static_cast<int>(d10::FIRST_RHYTHM_KEY) + view.record) + " (" +
                      d10::record_number_text(*view.area, view.record) + ")"
                : view.label;
        out += view.name.empty()
                   ? formatted(tool_text("%s: %s at %s\n"), file.c_str(), label.c_str(),
                               d10::seven_bit_text(view.address).c_str())
                   : formatted(tool_text("%s: %s \"%s\" at %s\n"), file.c_str(), label.c_str(),
                               view.name.c_str(), d10::seven_bit_text(view.address).c_str());
        int partial = 0;
        for (const d10::ParameterLine& line : view.lines) {
            const d10::Parameter& parameter = *line.parameter;
            if (parameter.partial != partial) {
                partial = parameter.partial;
                out += "  " + view.partials[static_cast<std::size_t>(partial - 1)] + "\n";
            }
            std::string shown = line.value.shown;
            if (!line.value.note.empty()) shown += " (" + line.value.note + ")";
            std::string stored;
            for (int byte : line.value.stored)
                stored += (stored.empty() ? "" : " ") + std::to_string(byte);
            std::string text = "    " +
                               pad_columns(japanese ? parameter.name_ja : parameter.name, 40) +
                               " " + pad(shown, 28) + " " + stored;
            if (!line.value.in_range)
                text += formatted(tool_text("  (outside %d-%d)"), static_cast<int>(parameter.min),
                                  static_cast<int>(parameter.max));
            if (!line.mark.empty()) text += "  (" + line.mark + ")";
            out += text + "\n";
        }
    }
    if (!listing.problems.empty()) {
        out += tool_text("  problems:\n");
        for (const d10::StreamProblem& problem : listing.problems)
            out +=
                formatted(tool_text("    offset %zu: %s\n"), problem.offset, problem.what.c_str());
    }
    return out;
}

std::string records_json(const std::string& file, const RecordListing& listing) {
    Json out = {{"file", file}};
    Json& records = out["records"] = Json::array();
    for (const d10::RecordView& view : listing.views) {
        records.push_back(record_json(view));
        if (view.area->kind == d10::RecordKind::rhythm_key && view.area->record_count > 1)
            records.back()["note"] =
                d10::note_name(static_cast<int>(d10::FIRST_RHYTHM_KEY) + view.record);
    }
    Json& problems = out["problems"] = Json::array();
    for (const d10::StreamProblem& problem : listing.problems)
        problems.push_back({{"offset", problem.offset}, {"what", problem.what}});
    return json_line(out);
}

}  // namespace memlist
