// Placing a file, one of the seams of host/: host/posix/disk_file.cpp does
// it on POSIX, another system in a file of its own beside it.
// Files on the disk as MS-DOS showed them to the programs: read-only files,
// and a file that is on the disk itself once the program says it is saved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace host {

// An existing name that this user may not write counts as a read-only
// file: no question, and its opening fails as it would under MS-DOS. A file
// that no one may write is read-only for the superuser too, whom access()
// lets write anything; a directory is never a file to write.
bool writable_file_exists(const char* name);
bool read_only_file_exists(const char* name);
// A directory, through symbolic links.
bool is_directory(const char* name);
// Anything at all under that name, a dangling symbolic link too.
bool name_exists(const std::string& name);

// Writes the stream's buffer out and its file `fd` to the disk itself, not
// only to the system's cache (a device that keeps no such cache, /dev/null
// or a FIFO say, has nothing to sync). False when either fails.
bool flush_to_disk(std::FILE* stream, int fd);
// The directory that holds `path` to the disk, so that a file renamed into
// place stays there after a power cut too.
bool sync_directory_of(const std::string& path);

// One way to put a file in place, for every program that writes one (the
// dump file, a backup read back, a converted bank):
// - the name stands for its target: through symbolic links (a dangling one
//   too) the file they point at is checked and written, the links kept;
// - a regular file (or none yet) is written as TARGET.partial beside it,
//   which takes the target's place whole (rename, or link when an existing
//   target must not be replaced) once its data are on the disk, then the
//   directory is synced; an existing target's permissions are kept, a new
//   one gets what the umask leaves of rw-rw-rw-, and its owner and group
//   where this user may give them (the superuser, or a group of the
//   user's own);
// - an existing file this user may not write (read-only, the directory
//   writable or not) is refused at the claim, for the superuser too when
//   no one may write it: no program replaces it;
// - a hard link to the target is not followed: the new file takes the
//   name, the other names keep the old data, as sed -i leaves them;
// - a FIFO or a device holds no file to keep and is written straight;
// - TARGET.partial is locked (flock) from the claim to the end of the run:
//   a second program on the same file is refused at its claim, and what an
//   earlier run left unfinished, held by no one, is emptied and taken.
struct PlacedFile {
    std::string target;   // what the name stands for
    std::string partial;  // TARGET.partial; empty for a file written straight
    int fd = -1;          // open from the claim (partial) or from open_placed_file (straight)
    // A name under which the target's old file stays when the new one
    // takes its place (a hard link made just before, an older file of
    // that name replaced); empty for none. Set between claim and place.
    std::string backup;
};

enum class Claim {
    claimed,  // held for this run
    busy,     // another program holds TARGET.partial
    failed,   // the partial file could not be made; `error` says why
    // The target exists and may not be written (read-only, a directory):
    // `error` says why; no partial is made.
    not_writable,
};

// The file a name stands for: the end of its chain of symbolic links
// (relative ones taken from the link's directory), or the name itself when
// it names nothing yet. False with the errno-style reason (ELOOP for more
// links in a row than the system follows).
bool follow_links(const std::string& name, std::string& target, int& error_number);
Claim claim_file(const std::string& name, PlacedFile& file, std::string& error);
// Opens a file written straight (a FIFO or device may wait for a reader
// here); a no-op for a claimed partial. False with the system's reason.
bool open_placed_file(PlacedFile& file, std::string& error);
// Every byte to file.fd, or false with the system's reason (a write that
// takes nothing is a full disk).
bool write_all(int fd, const std::uint8_t* bytes, std::size_t count, std::string& error);
// The data to the disk, the partial in the target's place, the directory
// synced. `replace` false: an existing target is kept and the call fails
// with EEXIST. The partial is gone after a success; on a failure it is
// kept (and still held until discard_placed_file or the program's end).
bool place_file(PlacedFile& file, bool replace, std::string& error);
// The names in a directory ("." and ".." left out), for the numbers of the
// backups beside a file. False with the system's reason.
bool names_in_directory(const std::string& directory, std::vector<std::string>& names,
                        std::string& error);
// Closes the file and removes the partial this run holds: nothing of the
// run is left (another run's partial is never touched).
void discard_placed_file(PlacedFile& file);
// Closes the file and leaves the partial on the disk with what it holds
// (a dump that did not finish, kept for its user).
void keep_placed_file(PlacedFile& file);

// Discards the file on every way out of a scope: after place_file, nothing.
struct DiscardAtEnd {
    PlacedFile& file;
    ~DiscardAtEnd() { discard_placed_file(file); }
};

}  // namespace host
