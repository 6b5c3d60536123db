#include "d10/librarian.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <numeric>

#include "d10/params.h"
#include "d10/record_view.h"
#include "d10/records.h"
#include "d10/selection.h"
#include "d10/wording.h"

namespace d10 {

namespace {

constexpr std::uint8_t INTERNAL_GROUP = 2;
constexpr int TONES = static_cast<int>(TONE_MEMORY.record_count);

bool same_area(const Area& a, const Area& b) {
    return a.start == b.start;
}

// The areas a move works on: the records of the memory an owner keeps.
bool movable(const Area& area) {
    for (const Area* kept : {&TIMBRE_MEMORY, &PATCH_MEMORY, &TONE_MEMORY, &RHYTHM_SETUP})
        if (same_area(area, *kept)) return true;
    return false;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The words of the text, a word in double quotes kept whole with its
// spaces. False for a quote that is not closed.
bool split_words(const std::string& text, std::vector<std::string>& words) {
    std::size_t at = 0;
    while (true) {
        at = text.find_first_not_of(" \t", at);
        if (at == std::string::npos) return true;
        if (text[at] == '"') {
            const std::size_t close = text.find('"', at + 1);
            if (close == std::string::npos) return false;
            words.push_back(text.substr(at + 1, close - at - 1));
            at = close + 1;
            continue;
        }
        const std::size_t end = std::min(text.find_first_of(" \t", at), text.size());
        words.push_back(text.substr(at, end - at));
        at = end;
    }
}

// "patch:A-11", "patches:A-11..A-18", "tones": one run of records of one
// area.
bool parse_records(const std::string& word, Move& move, std::string& error) {
    const std::optional<Selection> selection = Selection::parse(word, error);
    if (!selection) return false;
    if (selection->ranges().size() != 1) {
        error = sentence("\"%s\": a move takes one run of records of one area", word.c_str());
        return false;
    }
    const auto [start, end] = selection->ranges().front();
    const Area* area = find_area(start);
    if (area == nullptr || !movable(*area)) {
        error = sentence("\"%s\": only timbres, patches, tones and rhythm keys move", word.c_str());
        return false;
    }
    move.area = area;
    move.first = static_cast<int>((start - area->start) / area->stride);
    move.count = static_cast<int>((end - start) / area->stride);
    return true;
}

// A record of the move's area: "A-21", or "patch:A-21".
bool parse_target(const std::string& word, Move& move, std::string& error) {
    std::string number = word;
    const std::size_t colon = word.find(':');
    if (colon != std::string::npos) {
        Move named;
        if (!parse_records(word, named, error)) return false;
        if (!same_area(*named.area, *move.area) || named.count != 1) {
            error =
                sentence("\"%s\": the target is one record of %s", word.c_str(), move.area->name);
            return false;
        }
        move.target = named.first;
        return true;
    }
    const std::optional<int> record = parse_panel_number(move.area->kind, number);
    if (!record) {
        error = sentence("\"%s\" is no record of %s", word.c_str(), move.area->name);
        return false;
    }
    move.target = *record;
    return true;
}

// "tones:i40..i48", "tones:i40,i45,i50-i52": the slots in their order.
bool parse_tone_slots(const std::string& word, Move& move, std::string& error) {
    const std::size_t colon = word.find(':');
    std::size_t at = colon + 1;
    while (at <= word.size()) {
        const std::size_t comma = std::min(word.find(',', at), word.size());
        Move part;
        if (!parse_records("tones:" + word.substr(at, comma - at), part, error)) return false;
        for (int slot = part.first; slot < part.first + part.count; ++slot) {
            if (std::find(move.tone_slots.begin(), move.tone_slots.end(), slot) !=
                move.tone_slots.end()) {
                error = sentence("\"%s\": tone slot %s named twice", word.c_str(),
                                 panel_number(RecordKind::tone, slot).c_str());
                return false;
            }
            move.tone_slots.push_back(slot);
        }
        at = comma + 1;
    }
    return true;
}

bool is_tone_slots(const std::string& word) {
    return lower(word.substr(0, word.find(':') + 1)) == "tones:" &&
           word.find(':') + 1 < word.size();
}

// The record as a move names it: `patch A-11 "Warm Strings    "`, `rhythm 36`.
std::string described(const Area& area, int record, const Bytes& bytes) {
    std::string text = record_label(area, record);
    const std::string name = record_name(area, bytes.data());
    return name.empty() ? text : text + " " + name;
}

Bytes read_record(const Bank& bank, const Area& area, int record) {
    return record_bytes(bank, area, record);
}

bool holds_record(const Bank& bank, const Area& area, int record) {
    return bank.holds(record_address(area, static_cast<std::uint32_t>(record)), area.record_bytes);
}

// Where a record names an internal tone: a patch's lower and upper tone, a
// timbre's tone, a rhythm key's tone.
struct Site {
    const Area* area;
    int record;
    std::uint32_t offset;
};

bool is_rhythm(const Site& site) {
    return same_area(*site.area, RHYTHM_SETUP);
}

std::vector<std::uint32_t> site_offsets(const Area& area) {
    if (same_area(area, PATCH_MEMORY)) return {2, 4};
    if (same_area(area, TIMBRE_MEMORY) || same_area(area, RHYTHM_SETUP)) return {0};
    return {};
}

std::string site_label(const Site& site) {
    const ParameterTable& table = *table_of(*site.area);
    for (const Parameter& parameter : table.parameters)
        if (parameter.offset == site.offset)
            return record_label(*site.area, site.record) + " " + parameter.name;
    return record_label(*site.area, site.record);
}

// The internal tone (0-63) a site names in these bytes of its record.
std::optional<int> internal_tone(const Site& site, const Bytes& bytes) {
    if (is_rhythm(site)) {
        const int tone = bytes[site.offset];
        return tone < TONES ? std::optional<int>(tone) : std::nullopt;
    }
    if (bytes[site.offset] != INTERNAL_GROUP || bytes[site.offset + 1] >= TONES)
        return std::nullopt;
    return bytes[site.offset + 1];
}

void set_internal_tone(const Site& site, Bytes& bytes, int tone) {
    if (is_rhythm(site)) {
        bytes[site.offset] = static_cast<std::uint8_t>(tone);
        return;
    }
    bytes[site.offset] = INTERNAL_GROUP;
    bytes[site.offset + 1] = static_cast<std::uint8_t>(tone);
}

// Every site of the records the bank holds whole that names an internal
// tone, with the tone it names.
std::vector<std::pair<Site, int>> tone_users(const Bank& bank) {
    std::vector<std::pair<Site, int>> users;
    for (const Area* area : {&PATCH_MEMORY, &TIMBRE_MEMORY, &RHYTHM_SETUP})
        for (int record = 0; record < static_cast<int>(area->record_count); ++record) {
            if (!holds_record(bank, *area, record)) continue;
            const Bytes bytes = read_record(bank, *area, record);
            for (const std::uint32_t offset : site_offsets(*area)) {
                const Site site{area, record, offset};
                if (const std::optional<int> tone = internal_tone(site, bytes))
                    users.emplace_back(site, *tone);
            }
        }
    return users;
}

bool holds_any_user_area(const Bank& bank) {
    for (const Area* area : {&PATCH_MEMORY, &TIMBRE_MEMORY, &RHYTHM_SETUP})
        for (int record = 0; record < static_cast<int>(area->record_count); ++record)
            if (holds_record(bank, *area, record)) return true;
    return false;
}

// "patch A-12, timbre B-11": the records whose sites play the tone, each
// once, leaving out those `except` names.
std::string players_text(const std::vector<std::pair<Site, int>>& users, int tone,
                         const std::vector<std::pair<const Area*, int>>& except = {}) {
    std::vector<std::string> labels;
    for (const auto& user : users) {
        // A structured binding cannot be captured by a lambda in C++17.
        const Site& site = user.first;
        if (user.second != tone) continue;
        const bool left_out =
            std::any_of(except.begin(), except.end(), [&](const std::pair<const Area*, int>& r) {
                return same_area(*r.first, *site.area) && r.second == site.record;
            });
        const std::string label = record_label(*site.area, site.record);
        if (!left_out && std::find(labels.begin(), labels.end(), label) == labels.end())
            labels.push_back(label);
    }
    std::string text;
    for (const std::string& label : labels) text += (text.empty() ? "" : ", ") + label;
    return text;
}

std::string tone_text(int tone) {
    return panel_number(RecordKind::tone, tone);
}

// Every reference to an internal tone in the bank follows `moved` (old
// slot to new), with a line for each.
void follow_tones(Bank& bank, const std::map<int, int>& moved, MoveOutcome& outcome) {
    std::map<std::pair<std::uint32_t, int>, Bytes> edited;  // by area start and record
    for (const auto& [site, tone] : tone_users(bank)) {
        const auto it = moved.find(tone);
        if (it == moved.end() || it->second == tone) continue;
        auto key = std::make_pair(site.area->start, site.record);
        if (edited.find(key) == edited.end())
            edited[key] = read_record(bank, *site.area, site.record);
        set_internal_tone(site, edited[key], it->second);
        outcome.lines.push_back(site_label(site) + ": " + tone_text(tone) + " -> " +
                                tone_text(it->second));
    }
    for (const auto& [key, bytes] : edited)
        put_record(bank, *find_area(key.first), key.second, bytes);
}

// The note for a tone slot overwritten while records play it.
void note_overwritten(const std::vector<std::pair<Site, int>>& users, int slot,
                      const Bytes& new_tone, MoveOutcome& outcome,
                      const std::vector<std::pair<const Area*, int>>& except = {}) {
    const std::string players = players_text(users, slot, except);
    if (players.empty()) return;
    outcome.notes.push_back(sentence("tone %s was played by %s; they now play %s",
                                     tone_text(slot).c_str(), players.c_str(),
                                     record_name(TONE_MEMORY, new_tone.data()).c_str()));
}

bool check_held(const Bank& bank, const Area& area, int first, int count, const std::string& whose,
                std::string& error) {
    for (int record = first; record < first + count; ++record)
        if (!holds_record(bank, area, record)) {
            error = whose.empty()
                        ? sentence("the bank holds no %s whole", record_label(area, record).c_str())
                        : sentence("%s holds no %s whole", whose.c_str(),
                                   record_label(area, record).c_str());
            return false;
        }
    return true;
}

// A copy or a take: the records written over the target's, each with its
// line, and for tones a note where records played the slot.
void write_block(Bank& bank, const Move& move, const std::vector<Bytes>& records,
                 const std::string& from, MoveOutcome& outcome) {
    const Area& area = *move.area;
    const auto users = tone_users(bank);
    for (int i = 0; i < move.count; ++i) {
        const int target = move.target + i;
        if (same_area(area, TONE_MEMORY) && read_record(bank, area, target) != records[i])
            note_overwritten(users, target, records[i], outcome);
        put_record(bank, area, target, records[i]);
        outcome.lines.push_back(record_label(area, target) + " <- " + from +
                                described(area, move.first + i, records[i]));
    }
}

// The internal tones the taken records play, brought from the source into
// slots of the bank, and the taken records' references rewritten to them.
bool bring_tones(Bank& bank, const Move& move, const Bank& source, const std::string& from,
                 MoveOutcome& outcome, std::string& error) {
    const Area& area = *move.area;
    std::vector<std::pair<const Area*, int>> taken;
    for (int i = 0; i < move.count; ++i) taken.emplace_back(&area, move.target + i);
    // The tones the taken records play, in the order they are first played.
    std::vector<int> wanted;
    for (int i = 0; i < move.count; ++i) {
        const Bytes bytes = read_record(bank, area, move.target + i);
        for (const std::uint32_t offset : site_offsets(area)) {
            const Site site{&area, move.target + i, offset};
            const std::optional<int> tone = internal_tone(site, bytes);
            if (!tone || std::find(wanted.begin(), wanted.end(), *tone) != wanted.end()) continue;
            if (!holds_record(source, TONE_MEMORY, *tone)) {
                outcome.notes.push_back(
                    sentence("%s plays tone %s, which %s does not hold: it plays the bank's %s",
                             record_label(area, move.target + i).c_str(), tone_text(*tone).c_str(),
                             move.source_file.c_str(), tone_text(*tone).c_str()));
                continue;
            }
            wanted.push_back(*tone);
        }
    }
    if (wanted.empty()) return true;
    if (!move.tone_slots.empty() && move.tone_slots.size() < wanted.size()) {
        error = sentence("the records taken play %zu internal tones; %zu tone slots named",
                         wanted.size(), move.tone_slots.size());
        return false;
    }
    // The records of the bank that play each slot, the taken ones left out:
    // their references are rewritten.
    std::vector<std::pair<Site, int>> users;
    for (const auto& user : tone_users(bank))
        if (std::none_of(taken.begin(), taken.end(), [&](const std::pair<const Area*, int>& r) {
                return same_area(*r.first, *user.first.area) && r.second == user.first.record;
            }))
            users.push_back(user);
    std::map<int, int> placed;  // source tone to the bank's slot
    std::vector<bool> taken_slot(TONES, false);
    std::size_t named = 0;
    for (const int tone : wanted) {
        const Bytes bytes = read_record(source, TONE_MEMORY, tone);
        int slot = -1;
        if (!move.tone_slots.empty()) {
            slot = move.tone_slots[named++];
        } else {
            // The same tone already in the bank is played where it is.
            for (int t = 0; t < TONES && slot < 0; ++t)
                if (holds_record(bank, TONE_MEMORY, t) &&
                    read_record(bank, TONE_MEMORY, t) == bytes)
                    slot = t;
            if (slot >= 0) {
                placed[tone] = slot;
                outcome.lines.push_back(record_label(TONE_MEMORY, slot) + " = " + from +
                                        described(TONE_MEMORY, tone, bytes));
                continue;
            }
            for (int t = 0; t < TONES && slot < 0; ++t)
                if (!taken_slot[t] && players_text(users, t).empty()) slot = t;
            if (slot < 0) {
                error = sentence(
                    "the records taken play %zu internal tones, and the bank has "
                    "no free tone slot for %s: name the slots (tones:i40..i48)",
                    wanted.size(), tone_text(tone).c_str());
                return false;
            }
        }
        taken_slot[slot] = true;
        placed[tone] = slot;
        if (read_record(bank, TONE_MEMORY, slot) != bytes)
            note_overwritten(users, slot, bytes, outcome);
        put_record(bank, TONE_MEMORY, slot, bytes);
        outcome.lines.push_back(record_label(TONE_MEMORY, slot) + " <- " + from +
                                described(TONE_MEMORY, tone, bytes));
    }
    // Only the taken records follow: the bank's own keep their tones.
    for (int i = 0; i < move.count; ++i) {
        Bytes bytes = read_record(bank, area, move.target + i);
        bool changed = false;
        for (const std::uint32_t offset : site_offsets(area)) {
            const Site site{&area, move.target + i, offset};
            const std::optional<int> tone = internal_tone(site, bytes);
            if (!tone) continue;
            const auto it = placed.find(*tone);
            if (it == placed.end() || it->second == *tone) continue;
            set_internal_tone(site, bytes, it->second);
            changed = true;
            outcome.lines.push_back(site_label(site) + ": " + tone_text(*tone) + " -> " +
                                    tone_text(it->second));
        }
        if (changed) put_record(bank, area, move.target + i, bytes);
    }
    return true;
}

}  // namespace

bool names_move(const std::string& text) {
    std::vector<std::string> words;
    split_words(text, words);
    if (words.empty()) return false;
    const std::string verb = lower(words.front());
    return verb == "copy" || verb == "move" || verb == "swap" || verb == "take";
}

std::optional<Move> parse_move(const std::string& text, std::string& error) {
    std::vector<std::string> words;
    if (!split_words(text, words)) {
        error = sentence("\"%s\": a quote is not closed", text.c_str());
        return std::nullopt;
    }
    Move move;
    const std::string verb = words.empty() ? "" : lower(words.front());
    std::size_t at = 1;
    if (verb == "copy") {
        move.verb = MoveVerb::copy;
    } else if (verb == "move") {
        move.verb = MoveVerb::move;
    } else if (verb == "swap") {
        move.verb = MoveVerb::swap;
    } else if (verb == "take") {
        move.verb = MoveVerb::take;
        if (words.size() < 3) {
            error = sentence("\"%s\": take FILE RECORDS [to TARGET] [tones:SLOTS]", text.c_str());
            return std::nullopt;
        }
        move.source_file = words[at++];
    } else {
        error = sentence("\"%s\": a move begins with copy, move, swap or take", text.c_str());
        return std::nullopt;
    }
    if (at >= words.size() || !parse_records(words[at++], move, error)) {
        if (error.empty())
            error = sentence("\"%s\": %s RECORDS to TARGET", text.c_str(), verb.c_str());
        return std::nullopt;
    }
    move.target = move.first;
    const char* joining = move.verb == MoveVerb::swap ? "with" : "to";
    bool has_target = false;
    while (at < words.size()) {
        const std::string& word = words[at++];
        if (move.verb == MoveVerb::take && is_tone_slots(word) &&
            !same_area(*move.area, TONE_MEMORY)) {
            if (!move.tone_slots.empty()) {
                error = sentence("\"%s\": the tone slots named twice", text.c_str());
                return std::nullopt;
            }
            if (!parse_tone_slots(word, move, error)) return std::nullopt;
            continue;
        }
        if (has_target) {
            error = sentence("\"%s\": \"%s\" is one word too many", text.c_str(), word.c_str());
            return std::nullopt;
        }
        if (lower(word) == joining && at < words.size()) continue;
        if (!parse_target(word, move, error)) return std::nullopt;
        has_target = true;
    }
    if (!has_target && move.verb != MoveVerb::take) {
        error = sentence("\"%s\": %s RECORDS %s TARGET", text.c_str(), verb.c_str(), joining);
        return std::nullopt;
    }
    if (move.target + move.count > static_cast<int>(move.area->record_count)) {
        error =
            sentence("\"%s\": %d records from %s run past the end of %s", text.c_str(), move.count,
                     record_number_text(*move.area, move.target).c_str(), move.area->name);
        return std::nullopt;
    }
    if (move.verb == MoveVerb::swap && move.first < move.target + move.count &&
        move.target < move.first + move.count) {
        error = sentence("\"%s\": the blocks swapped overlap", text.c_str());
        return std::nullopt;
    }
    return move;
}

void put_record(Bank& bank, const Area& area, int record, const Bytes& bytes) {
    const std::uint32_t start = record_address(area, static_cast<std::uint32_t>(record));
    const bool held = bank.holds(start, area.record_bytes);
    for (std::uint32_t i = 0; i < area.record_bytes; ++i) {
        bank.image.write(start + i, bytes[i]);
        for (DataWrite& write : bank.writes)
            if (start + i >= write.address && start + i < write.address + write.data.size())
                write.data[start + i - write.address] = bytes[i];
    }
    if (!held) bank.writes.push_back({0, start, bytes});
}

std::optional<MoveOutcome> apply_move(Bank& bank, const Move& move, const Bank* source,
                                      const std::string& source_name, std::string& error) {
    const Area& area = *move.area;
    Bank edited = bank;
    MoveOutcome outcome;
    const auto block = [&](const Bank& from, int first) {
        std::vector<Bytes> records;
        for (int i = 0; i < move.count; ++i) records.push_back(read_record(from, area, first + i));
        return records;
    };
    switch (move.verb) {
        case MoveVerb::copy:
            if (!check_held(bank, area, move.first, move.count, "", error)) return std::nullopt;
            write_block(edited, move, block(bank, move.first), "", outcome);
            break;
        case MoveVerb::take: {
            if (source == nullptr ||
                !check_held(*source, area, move.first, move.count, source_name, error))
                return std::nullopt;
            const std::string from = source_name + " ";
            write_block(edited, move, block(*source, move.first), from, outcome);
            if (!same_area(area, TONE_MEMORY) && move.tone_slots.empty()) {
                // Which slots are free is known only from the records that
                // play tones.
                bool plays = false;
                for (int i = 0; i < move.count && !plays; ++i) {
                    const Bytes bytes = read_record(edited, area, move.target + i);
                    for (const std::uint32_t offset : site_offsets(area))
                        plays = plays || internal_tone({&area, move.target + i, offset}, bytes);
                }
                if (plays && !holds_any_user_area(bank)) {
                    error = sentence(
                        "the bank holds no patches, timbres or rhythm keys that "
                        "tell which tone slots are free: name the slots "
                        "(tones:i40..i48)");
                    return std::nullopt;
                }
            }
            if (!bring_tones(edited, move, *source, from, outcome, error)) return std::nullopt;
            break;
        }
        case MoveVerb::move:
        case MoveVerb::swap: {
            // The new order of the span the move touches: order[k] is the
            // record whose bytes land on slot low + k.
            const int low = std::min(move.first, move.target);
            const int high = std::max(move.first, move.target) + move.count;
            std::vector<int> order(static_cast<std::size_t>(high - low));
            std::iota(order.begin(), order.end(), low);
            if (move.verb == MoveVerb::swap) {
                for (int i = 0; i < move.count; ++i)
                    std::swap(order[static_cast<std::size_t>(move.first - low + i)],
                              order[static_cast<std::size_t>(move.target - low + i)]);
            } else {
                std::vector<int> rest;
                for (int r = low; r < high; ++r)
                    if (r < move.first || r >= move.first + move.count) rest.push_back(r);
                order.clear();
                for (int r = low, next = 0; r < high; ++r)
                    order.push_back(r >= move.target && r < move.target + move.count
                                        ? move.first + (r - move.target)
                                        : rest[static_cast<std::size_t>(next++)]);
            }
            std::map<int, int> moved;  // old slot to new
            for (std::size_t k = 0; k < order.size(); ++k)
                if (order[k] != low + static_cast<int>(k))
                    if (!check_held(bank, area, order[k], 1, "", error)) return std::nullopt;
            for (std::size_t k = 0; k < order.size(); ++k) {
                const int slot = low + static_cast<int>(k);
                if (order[k] == slot) continue;
                const Bytes bytes = read_record(bank, area, order[k]);
                put_record(edited, area, slot, bytes);
                moved[order[k]] = slot;
                outcome.lines.push_back(record_label(area, slot) + " <- " +
                                        described(area, order[k], bytes));
            }
            if (same_area(area, TONE_MEMORY)) follow_tones(edited, moved, outcome);
            break;
        }
    }
    bank = std::move(edited);
    return outcome;
}

}  // namespace d10
