// Files on the disk as MS-DOS showed them to the programs: read-only files,
// and a file that is on the disk itself once the program says it is saved.
#pragma once

#include <cstdio>
#include <string>

namespace host {

// An existing name that this user may not write counts as a read-only
// file: no question, and its opening fails as it would under MS-DOS. A file
// that no one may write is read-only for the superuser too, whom access()
// lets write anything; a directory is never a file to write.
bool writable_file_exists(const char* name);
bool read_only_file_exists(const char* name);

// Writes the stream's buffer out and its file `fd` to the disk itself, not
// only to the system's cache (a device that keeps no such cache, /dev/null
// or a FIFO say, has nothing to sync). False when either fails.
bool flush_to_disk(std::FILE* stream, int fd);
// The directory that holds `path` to the disk, so that a file renamed into
// place stays there after a power cut too.
bool sync_directory_of(const std::string& path);

}  // namespace host
