#include "host/backup_name.h"

#include <cstdint>

#include "host/catalog.h"

namespace host {

namespace {

struct KindWord {
    const char* word;
    BackupKind kind;
};

constexpr KindWord KIND_WORDS[] = {
    {"none", BackupKind::none},         {"off", BackupKind::none},
    {"simple", BackupKind::simple},     {"never", BackupKind::simple},
    {"existing", BackupKind::existing}, {"nil", BackupKind::existing},
    {"numbered", BackupKind::numbered}, {"t", BackupKind::numbered},
};

const char* const KIND_LIST =
    translatable("none or off, simple or never, existing or nil, numbered or t");

// The number of a numbered backup of `base` ("BANK.syx.~12~" is 12), or 0
// when `name` is none.
std::uintmax_t backup_number(const std::string& name, const std::string& base) {
    const std::string head = base + ".~";
    if (name.size() < head.size() + 2 || name.compare(0, head.size(), head) != 0 ||
        name.back() != '~')
        return 0;
    const std::string digits = name.substr(head.size(), name.size() - head.size() - 1);
    if (digits.size() > 18 || digits[0] < '1' || digits[0] > '9') return 0;
    std::uintmax_t number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + static_cast<std::uintmax_t>(c - '0');
    }
    return number;
}

}  // namespace

std::optional<BackupKind> backup_kind(const std::string& word, std::string& error) {
    std::optional<BackupKind> found;
    bool ambiguous = false;
    for (const KindWord& kind : KIND_WORDS) {
        const std::string full = kind.word;
        if (word == full) return kind.kind;
        if (word.empty() || full.compare(0, word.size(), word) != 0) continue;
        ambiguous = ambiguous || (found && *found != kind.kind);
        found = kind.kind;
    }
    if (found && !ambiguous) return found;
    error = formatted(ambiguous ? tool_text("\"%s\" could name more than one kind of backup (%s)")
                                : tool_text("\"%s\" names no kind of backup (%s)"),
                      word.c_str(), tool_text(KIND_LIST));
    return std::nullopt;
}

std::string backup_name(const std::string& path, BackupKind kind, const std::string& suffix,
                        const std::vector<std::string>& names_beside) {
    const std::size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::uintmax_t highest = 0;
    for (const std::string& name : names_beside) {
        const std::uintmax_t number = backup_number(name, base);
        if (number > highest) highest = number;
    }
    if (kind == BackupKind::simple || (kind == BackupKind::existing && highest == 0))
        return path + suffix;
    return path + ".~" + std::to_string(highest + 1) + "~";
}

}  // namespace host
