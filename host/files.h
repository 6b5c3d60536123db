// The system's files, one of the seams of host/: host/posix/files.cpp
// opens, reads and writes them on POSIX, another system in a file of its
// own beside it. Files opened, read and written so that Ctrl-C, SIGTERM and a closed
// terminal end the program even while the system waits on the file: a FIFO
// whose other side is missing or pauses, a slow device. A signal that comes
// while such a call waits breaks it off, and one that comes just before the
// call is noticed by a timer that breaks the wait within a few milliseconds.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace host {

// open(2); -1 with errno when the file cannot be opened. A signal ends the
// program here (128 + the signal).
int open_file(const char* path, int flags, mode_t mode = 0666);

// close(2) of a descriptor that open_file gave: 0, or -1 with errno.
int close_file(int fd);
// A second descriptor of the same open file (dup(2)), -1 with errno.
int duplicate_file(int fd);

// read(2) of up to `size` bytes: the count, 0 at the end, -1 with errno for
// a read error. A signal ends the program here.
ssize_t read_file_bytes(int fd, void* buffer, std::size_t size);

// A buffered stream over the file (mode "rb" or "wb"), nullptr with errno
// when it cannot be opened. Its reads and writes wait like the calls above,
// but a signal makes them fail instead of ending the program inside the
// stream: the caller sees a failed read or write, and check_interrupt()
// there ends the program. A write tries once more when the program is
// already ending, so that a file keeps what was written.
FILE* open_file_stream(const char* path, const char* mode);
// The same over a descriptor already open; the stream owns it.
FILE* file_stream(int fd, const char* mode);

// A whole file, or its first `max_bytes` + 1 bytes when it is longer (the
// form of d10::read_file, d10::FileReader), read with the calls above: a
// signal while the file keeps the program waiting ends the program.
bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& out, std::string& error,
                     std::size_t max_bytes);

// The names a directory holds, "." and ".." left out, in the system's
// order; none when it cannot be read.
std::vector<std::string> directory_names(const std::string& directory);

}  // namespace host
