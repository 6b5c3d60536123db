// The names cp and mv give the backup of a file they replace (--backup,
// --suffix), for a program that replaces a user's file in place: the
// kinds by their words, and the name a kind gives beside the names already
// in the file's directory. Which file is linked where is host/disk_file's.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace host {

enum class BackupKind {
    none,      // none, off: no backup
    simple,    // simple, never: FILE~ (the suffix), one, replaced each time
    numbered,  // numbered, t: FILE.~1~, FILE.~2~, ...
    existing,  // existing, nil: numbered when FILE has numbered backups, else simple
};

// The kind a word names: one of the eight words, or a start of them that
// names one kind alone ("num", "ne"; "n" could be four). Nullopt, with
// `error` saying why and naming the words, for any other.
std::optional<BackupKind> backup_kind(const std::string& word, std::string& error);

// The suffix of a simple backup when the user names none: `~`.
constexpr const char* DEFAULT_BACKUP_SUFFIX = "~";

// The name of the backup of `path` by `kind` (not none): `path` with the
// suffix, or with ".~N~", N one above the highest number of its numbered
// backups among `names_beside` (the names in its directory, without the
// directory).
std::string backup_name(const std::string& path, BackupKind kind, const std::string& suffix,
                        const std::vector<std::string>& names_beside);

}  // namespace host
