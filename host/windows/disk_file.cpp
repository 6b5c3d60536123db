#include "host/disk_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/files.h"
#include "host/windows/system_error.h"

// The same promises as on POSIX with Windows' own calls: the partial is
// held by a lock on a byte far past its end (so that the data themselves
// stay writable through every handle of the file), it takes the target's
// place by MoveFileEx with write-through, and a partial given up is
// deleted on its close while still held.

namespace host {

namespace {

// Where no file's data reach: locking it locks no byte anyone writes.
constexpr DWORD LOCK_OFFSET_HIGH = 0x7FFFFFFF;

std::string reason_of(DWORD error) {
    return std::strerror(errno_of(error));
}

HANDLE handle_of(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool attributes_of(const char* name, DWORD& attributes) {
    attributes = GetFileAttributesA(name);
    return attributes != INVALID_FILE_ATTRIBUTES;
}

bool may_be_written(DWORD attributes) {
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

bool same_file(HANDLE held, const std::string& name) {
    const HANDLE named =
        CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    const bool same = GetFileInformationByHandle(held, &a) &&
                      GetFileInformationByHandle(named, &b) &&
                      a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                      a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(named);
    return same;
}

// A device, a pipe or the console has no cache of its own to write out.
bool flushed(HANDLE handle) {
    if (FlushFileBuffers(handle)) return true;
    const DWORD error = GetLastError();
    return error == ERROR_INVALID_HANDLE || error == ERROR_INVALID_FUNCTION;
}

}  // namespace

bool writable_file_exists(const char* name) {
    DWORD attributes;
    return attributes_of(name, attributes) && may_be_written(attributes);
}

bool read_only_file_exists(const char* name) {
    DWORD attributes;
    return attributes_of(name, attributes) && !may_be_written(attributes);
}

bool is_directory(const char* name) {
    DWORD attributes;
    return attributes_of(name, attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool name_exists(const std::string& name) {
    DWORD attributes;
    return attributes_of(name.c_str(), attributes);
}

bool sync_directory_of(const std::string&) {
    // A rename with MOVEFILE_WRITE_THROUGH is on the disk when it returns:
    // the directory has nothing left to write out.
    return true;
}

bool flush_to_disk(std::FILE* stream, int fd) {
    return std::fflush(stream) == 0 && flushed(handle_of(fd));
}

bool follow_links(const std::string& name, std::string& target, int&) {
    // The system follows a link itself on every call by its name.
    target = name;
    return true;
}

Claim claim_file(const std::string& name, PlacedFile& file, std::string& error) {
    file = PlacedFile{};
    file.target = name;
    DWORD attributes;
    const bool exists = attributes_of(name.c_str(), attributes);
    // A device (NUL, COM1) holds no file to keep: written straight.
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        const HANDLE probe = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr);
        if (probe != INVALID_HANDLE_VALUE) {
            const bool disk = GetFileType(probe) == FILE_TYPE_DISK;
            CloseHandle(probe);
            if (!disk) return Claim::claimed;
        }
    }

    // A file this user may not write (read-only, a directory) is refused
    // before anything is made, as on POSIX; the folder's permission does
    // not override it.
    if (exists && !may_be_written(attributes)) {
        error = std::strerror((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EISDIR : EACCES);
        return Claim::not_writable;
    }

    file.partial = file.target + ".partial";
    for (int attempt = 0; attempt < 10; ++attempt) {
        const HANDLE handle = CreateFileA(file.partial.c_str(), GENERIC_WRITE | DELETE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD failure = GetLastError();
            error = reason_of(failure);
            return failure == ERROR_SHARING_VIOLATION ? Claim::busy : Claim::failed;
        }
        OVERLAPPED past_end{};
        past_end.OffsetHigh = LOCK_OFFSET_HIGH;
        if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                        &past_end)) {
            const DWORD failure = GetLastError();
            error = reason_of(failure);
            CloseHandle(handle);
            return failure == ERROR_LOCK_VIOLATION || failure == ERROR_IO_PENDING ? Claim::busy
                                                                                  : Claim::failed;
        }
        // Still the file at the partial's name: another run may have put it
        // in place between the open and the lock.
        if (same_file(handle, file.partial)) {
            // Ours now: what an earlier run left goes.
            if (!SetEndOfFile(handle)) {
                error = reason_of(GetLastError());
                CloseHandle(handle);
                return Claim::failed;
            }
            const int fd =
                _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
            if (fd < 0) {
                error = std::strerror(errno);
                CloseHandle(handle);
                return Claim::failed;
            }
            file.fd = fd;
            return Claim::claimed;
        }
        CloseHandle(handle);
    }
    error = std::strerror(EBUSY);
    return Claim::busy;
}

bool open_placed_file(PlacedFile& file, std::string& error) {
    if (file.fd >= 0) return true;
    file.fd = open_file(file.target.c_str(), O_WRONLY);
    if (file.fd < 0) error = std::strerror(errno);
    return file.fd >= 0;
}

bool write_all(int fd, const std::uint8_t* bytes, std::size_t count, std::string& error) {
    std::size_t done = 0;
    while (done < count) {
        const unsigned int part =
            static_cast<unsigned int>(std::min<std::size_t>(count - done, 1u << 30));
        const int n = _write(fd, bytes + done, part);
        if (n <= 0) {
            error = std::strerror(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool place_file(PlacedFile& file, bool replace, std::string& error) {
    if (!flushed(handle_of(file.fd))) {
        error = reason_of(GetLastError());
        return false;
    }
    if (!file.partial.empty()) {
        // Still held while it moves: no other run can take it half way. A
        // read-only target is refused here as by the system.
        // The old file keeps the backup's name, linked before the new one
        // takes its place: if the link fails, nothing has changed.
        DWORD attributes;
        if (replace && !file.backup.empty() && attributes_of(file.target.c_str(), attributes)) {
            if (!DeleteFileA(file.backup.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
                error = file.backup + ": " + reason_of(GetLastError());
                return false;
            }
            if (!CreateHardLinkA(file.backup.c_str(), file.target.c_str(), nullptr)) {
                error = file.backup + ": " + reason_of(GetLastError());
                return false;
            }
        }
        const DWORD how = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
        if (!MoveFileExA(file.partial.c_str(), file.target.c_str(), how)) {
            const DWORD failure = GetLastError();
            error = reason_of(failure);
            return false;
        }
        file.partial.clear();
    }
    const int fd = file.fd;
    file.fd = -1;
    if (_close(fd) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool names_in_directory(const std::string& directory, std::vector<std::string>& names,
                        std::string& error) {
    names.clear();
    WIN32_FIND_DATAA found{};
    const HANDLE listing = FindFirstFileA((directory + "\\*").c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) {
        const DWORD failure = GetLastError();
        if (failure == ERROR_FILE_NOT_FOUND) return true;
        error = reason_of(failure);
        return false;
    }
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(listing, &found));
    FindClose(listing);
    return true;
}

void discard_placed_file(PlacedFile& file) {
    // Only a partial held by this run is removed, never another's: it goes
    // when its handle closes, still locked until then.
    if (file.fd >= 0 && !file.partial.empty()) {
        FILE_DISPOSITION_INFO gone{};
        gone.DeleteFile = TRUE;
        SetFileInformationByHandle(handle_of(file.fd), FileDispositionInfo, &gone, sizeof gone);
    }
    file.partial.clear();
    if (file.fd >= 0) _close(file.fd);
    file.fd = -1;
}

void keep_placed_file(PlacedFile& file) {
    if (file.fd >= 0) _close(file.fd);
    file.fd = -1;
}

}  // namespace host
