// What memlist shows of a bank: its kind, model, areas and every record
// with its panel number and name, as text or as one JSON object; and the
// differences between two banks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "d10/bank.h"
#include "d10/record_view.h"
#include "d10/selection.h"

namespace memlist {

struct AreaLine {
    std::string name;
    std::uint32_t address;  // linear
    std::uint32_t size;
};

struct RecordLine {
    std::string area;    // "timbre", "patch", "tone", "rhythm", "patch-temporary", ...
    std::string number;  // "A-11", "i05", "36"
    std::optional<std::string> name;
    std::optional<std::string> tone;  // "i05"; a patch's "lower/upper"
    d10::RecordLayout layout = d10::RecordLayout::block;
    // The name of each preset or rhythm tone `tone` names, in its order;
    // empty for an internal tone (its name is the bank's) and OFF.
    std::vector<std::string> tone_names;
    // A rhythm key's note, as memedit takes it: "C4" for key 60.
    std::optional<std::string> note;
    // The number and the tone as the listing shows them: "C4 (60)",
    // "b29 (Slap Bass 1)".
    std::string shown_number() const;
    std::string shown_tone() const;
};

struct Listing {
    std::string file;
    std::string kind;       // "syx"
    std::string kind_text;  // "exclusive messages (.syx)"
    std::string model;
    std::string fitting_models;     // when unclear: the models that fit
    std::vector<std::string> fits;  // every model that fits
    // With --verbose: each model, whether it fits, and why.
    struct Reason {
        std::string model;
        bool fits;
        std::string why;
    };
    std::vector<Reason> reasons;
    std::size_t messages = 0;
    // A set file and the text form hold records, not messages: their heading
    // gives no count of messages ("0 messages" said nothing true).
    bool of_messages = true;
    std::optional<std::string> set_name;  // UTF-8
    std::vector<std::string> notes;       // "format 1, 2 tracks", ...
    std::vector<AreaLine> areas;
    std::vector<RecordLine> records;
    std::vector<d10::StreamProblem> problems;
};

// `reasons`: why each model fits or not, for --verbose.
Listing make_listing(const std::string& file, const d10::Bank& bank, bool reasons = false);
std::string listing_text(const Listing& listing);
// One line.
std::string listing_json(const Listing& listing);

// A text in English, as JSON gives it, and as the listing shows it (in the
// tools' language); a name is the same in both.
struct Said {
    Said(std::string same) : english(same), shown(std::move(same)) {}  // NOLINT: a name
    Said(const char* same) : Said(std::string(same)) {}                // NOLINT: a name
    Said(std::string english_, std::string shown_)
        : english(std::move(english_)), shown(std::move(shown_)) {}
    std::string english, shown;
};

// One difference: a record, an area or a message, and how it differs.
struct DiffEntry {
    DiffEntry(Said subject_, Said detail_)
        : subject(std::move(subject_.english)),
          detail(std::move(detail_.english)),
          shown_subject(std::move(subject_.shown)),
          shown_detail(std::move(detail_.shown)) {}
    void set_detail(Said said) {
        detail = std::move(said.english);
        shown_detail = std::move(said.shown);
    }
    std::string subject;  // "patch A-12", "system area", "message 3 (offsets 20 / 20)"
    std::string detail;   // "1 byte differs", "only in A"
    std::string shown_subject, shown_detail;  // the same in the listing's language
    std::optional<std::string> a, b;          // what each shows of a record: its name or tone
    // The same as the listing shows them: a preset tone with its name.
    std::optional<std::string> shown_a, shown_b;
    // A record's area word ("patch", "rhythm"), for the summary; empty for
    // an area held whole and a message.
    std::string area;
    std::optional<std::uint32_t> address;  // a record's first byte, linear
    std::optional<std::string> note;       // a rhythm key's: "C4"
    std::optional<std::size_t> bytes;      // how many bytes differ
    bool names = false;                    // a and b are names, shown in quotes
    // How many differences the line stands for: more than one where it
    // sums up a run of messages ("15 more messages differ", "messages 2 to
    // 136: only in A").
    std::size_t count = 1;
    // By parameter: each that differs, its old and new value as shown.
    struct Change {
        std::string name, name_ja, a, b;
        std::string a_note, b_note;  // what goes with a value: a preset tone's name
    };
    std::vector<Change> parameters;
    // "patch A-12: "Warm Brass      " / "Zarm Brass      ", 1 byte differs";
    // with `parameters`, a line after it for each parameter that differs
    // ("  name: "Warm Brass      " -> "Zarm Brass      ""), named in
    // Japanese when `japanese`.
    std::string text(bool parameters = false, bool japanese = false) const;
};

struct Differences {
    // "memory" where both are banks of the family, else "messages".
    std::string compared;
    std::string model;         // the map memory was compared by
    std::string reason;        // why messages were compared
    std::string shown_reason;  // the same in the listing's language
    std::vector<DiffEntry> entries;
    // What only one file holds, counted instead of listed (memlist --diff
    // without --all).
    std::size_t not_compared_only_in_a = 0, not_compared_only_in_b = 0;
    // How many records, areas and messages both files hold at least a byte
    // of, compared: none when they have nothing in common (a patch against
    // a tone), which is no sign that they hold the same data.
    std::size_t held_by_both = 0;
    bool any() const { return !entries.empty(); }
    bool same() const { return !any() && held_by_both > 0; }
    std::size_t count() const;  // every difference, those summed up in a line too
};
// The lines that begin a comparison's text: for each area of records, how
// many of its records differ ("patches: 2 records differ").
std::vector<std::string> summary_lines(const Differences& differences);
// Two banks of the family by their memory, in the map of a model both fit
// (records of the same area and number with different bytes, with both
// names and the count of differing bytes, and what only one bank holds),
// and by their messages without data; other files message by message.
// With `by_parameter`, a D-10 record held whole in both lists the
// parameters that differ instead of the count of bytes.
Differences compare_banks(const d10::Bank& a, const d10::Bank& b, bool by_parameter = false);
// One line: the files, how they were compared, every difference.
std::string differences_json(const std::string& a, const std::string& b,
                             const Differences& differences, std::size_t damaged);

// The records of a bank a selection names, by parameter (memlist --record).
struct RecordListing {
    std::vector<d10::RecordView> views;
    // The file's own problems and every value outside its range.
    std::vector<d10::StreamProblem> problems;
};
RecordListing list_records(const d10::Bank& bank, const d10::Selection& selection);
// Parameter names in Japanese when `japanese`, else in English.
std::string records_text(const std::string& file, const RecordListing& listing, bool japanese);
// One line.
std::string records_json(const std::string& file, const RecordListing& listing);

}  // namespace memlist
