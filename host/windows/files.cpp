#include "host/files.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/interrupt.h"

// Windows' C runtime: every file in binary mode, so that a 1AH byte is data
// and a line feed stays one byte. A console's Ctrl-C arrives on a thread of
// its own (host/windows/signals.cpp); a read from a disk file does not
// wait for it, and the note is looked at before each call.

namespace host {

int open_file(const char* path, int flags, mode_t mode) {
    check_interrupt();
    const int fd = _open(path, flags | _O_BINARY | _O_NOINHERIT, mode & (_S_IREAD | _S_IWRITE));
    // Windows refuses to open a directory where POSIX opens it and refuses
    // the read or write: the same reason on both.
    const DWORD attributes = fd < 0 && errno == EACCES ? GetFileAttributesA(path) : 0;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        errno = EISDIR;
    return fd;
}

int close_file(int fd) {
    return _close(fd);
}

int duplicate_file(int fd) {
    return _dup(fd);
}

ssize_t read_file_bytes(int fd, void* buffer, std::size_t size) {
    check_interrupt();
    const unsigned int count = static_cast<unsigned int>(std::min<std::size_t>(size, 1u << 30));
    return _read(fd, buffer, count);
}

FILE* file_stream(int fd, const char* mode) {
    FILE* stream = _fdopen(fd, mode);
    if (stream == nullptr) {
        const int saved = errno;
        _close(fd);
        errno = saved;
    }
    return stream;
}

FILE* open_file_stream(const char* path, const char* mode) {
    const bool writing = std::strchr(mode, 'w') != nullptr;
    const int fd = open_file(path, writing ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY);
    if (fd < 0) return nullptr;
    return file_stream(fd, mode);
}

std::vector<std::string> directory_names(const std::string& directory) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    const HANDLE listing = FindFirstFileA((directory + "\\*").c_str(), &entry);
    if (listing == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = entry.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(listing, &entry));
    FindClose(listing);
    return names;
}

}  // namespace host
