#include "simstack/held_state.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// windows.h makes "interface" a word of COM's; the state's parameters have
// that name.
#undef interface

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "host/catalog.h"
#include "host/disk_file.h"
#include "host/windows/system_error.h"
#include "simstack/state_file.h"

// POSIX's promises with Windows' own calls, but one: the hold is a lock on
// a byte far past the file's end (so that its data stay readable and
// writable through every handle), "still the file I locked" is the volume's
// serial number and the file's index, and a file not held is replaced by a
// new one beside it through MoveFileEx; a held file is saved in place (see
// save), so that a run cut short in the middle of that write can leave part
// of a state behind. A lock held by another program is waited for in short sleeps, so
// that Ctrl-C (which Windows delivers in a thread of its own) ends the wait.

namespace simstack {

using namespace host;
using namespace ports;
using namespace synth;

using host::errno_of;

namespace {

constexpr DWORD LOCK_OFFSET_HIGH = 0x7FFFFFFF;
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD BUSY_SLEEP_MS = 50;

HANDLE handle_of(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// Held (true), held by another program (false, `busy` set), or failed.
bool lock_past_end(HANDLE handle, bool& busy) {
    OVERLAPPED past_end{};
    past_end.OffsetHigh = LOCK_OFFSET_HIGH;
    busy = false;
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &past_end))
        return true;
    const DWORD error = GetLastError();
    busy = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING;
    return false;
}

bool same_file(HANDLE held, const std::string& name) {
    const HANDLE named =
        CreateFileA(name.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING, 0, nullptr);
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

// A name beside the target that no other program uses now: the process's
// number and a count; one left behind by a program that was killed is
// passed over.
HANDLE create_beside(const std::string& target, std::string& name) {
    static std::atomic<unsigned> count{0};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        name = target + ".tmp." + std::to_string(GetCurrentProcessId()) + "." +
               std::to_string(count++);
        const HANDLE handle =
            CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, SHARE_ALL, nullptr,
                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return handle;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

bool write_whole(HANDLE handle, const std::vector<std::uint8_t>& image) {
    std::size_t done = 0;
    while (done < image.size()) {
        DWORD written = 0;
        const DWORD part = static_cast<DWORD>(std::min<std::size_t>(image.size() - done, 1u << 30));
        if (!WriteFile(handle, image.data() + done, part, &written, nullptr)) return false;
        if (written == 0) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        done += written;
    }
    return true;
}

}  // namespace

int replace_state_file(const std::string& path, const std::vector<std::uint8_t>& image,
                       bool keep_locked, std::string& error) {
    std::string target;
    int error_number = 0;
    if (!follow_links(path, target, error_number)) {
        error = std::strerror(error_number);
        return -1;
    }
    std::string temporary;
    const HANDLE handle = create_beside(target, temporary);
    if (handle == INVALID_HANDLE_VALUE) {
        error = std::strerror(errno_of(GetLastError()));
        return -1;
    }
    bool busy = false;
    bool written = (!keep_locked || lock_past_end(handle, busy)) && write_whole(handle, image) &&
                   FlushFileBuffers(handle) &&
                   MoveFileExA(temporary.c_str(), target.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    const DWORD failure = GetLastError();
    int fd = 0;
    if (written && keep_locked) {
        fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
        if (fd < 0) {
            // In place already: the old file is gone, and this one is held
            // by nothing.
            error = std::strerror(errno);
            CloseHandle(handle);
            return -1;
        }
        return fd;
    }
    CloseHandle(handle);
    if (!written) {
        error = std::strerror(errno_of(failure));
        DeleteFileA(temporary.c_str());
        return -1;
    }
    return 0;
}

HeldStateFile::~HeldStateFile() {
    if (fd_ >= 0) _close(fd_);
}

HeldStateFile::Failure HeldStateFile::open(const std::string& path, WhenBusy when_busy,
                                           void (*waiting)(), void (*interrupted)(),
                                           std::string& error) {
    auto fail = [&](Failure failure, int error_number) {
        error = std::strerror(error_number);
        return failure;
    };
    bool waited = false;
    for (;;) {
        int error_number = 0;
        if (!follow_links(path, target_, error_number)) return fail(Failure::READ, error_number);
        const DWORD attributes = GetFileAttributesA(target_.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return fail(Failure::READ, EISDIR);
            if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return fail(Failure::WRITE, EACCES);
        } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
            return fail(Failure::WRITE, errno_of(GetLastError()));
        }
        const HANDLE handle = CreateFileA(target_.c_str(), GENERIC_READ | GENERIC_WRITE, SHARE_ALL,
                                          nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return fail(Failure::WRITE, errno_of(GetLastError()));
        // A device (NUL, COM1) or a pipe holds no state.
        if (GetFileType(handle) != FILE_TYPE_DISK) {
            CloseHandle(handle);
            error = host::tool_text("not a regular file");
            return Failure::READ;
        }
        bool busy = false;
        while (!lock_past_end(handle, busy)) {
            if (!busy) {
                const DWORD failure = GetLastError();
                CloseHandle(handle);
                return fail(Failure::READ, errno_of(failure));
            }
            if (when_busy == WhenBusy::REFUSE) {
                CloseHandle(handle);
                error = host::tool_text("in use by another program");
                return Failure::BUSY;
            }
            if (!waited && waiting != nullptr) waiting();
            waited = true;
            Sleep(BUSY_SLEEP_MS);
            if (interrupted != nullptr) interrupted();
        }
        // The program that held it may have put a new file in its place,
        // or removed it: then the lock holds nothing, and the path is
        // opened again.
        if (same_file(handle, target_)) {
            fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
            if (fd_ < 0) {
                CloseHandle(handle);
                return fail(Failure::READ, errno);
            }
            return Failure::NONE;
        }
        CloseHandle(handle);
    }
}

bool HeldStateFile::load(SynthMemory& memory, InterfaceState& interface, std::string& error) const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_of(fd_), &size)) {
        error = std::strerror(errno_of(GetLastError()));
        return false;
    }
    if (size.QuadPart == 0) return true;
    return load_sim_state(target_, memory, interface, error);
}

bool HeldStateFile::save(const SynthMemory& memory, const InterfaceState& interface,
                         std::string& error) {
    // Windows keeps a file's name while any handle holds it open, and every
    // program waiting for this one holds one: no new file can take its
    // place. The new state is written over the old one under the lock
    // instead, in one write, then to the disk.
    const HANDLE handle = handle_of(fd_);
    LARGE_INTEGER start{};
    const bool written = SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) &&
                         write_whole(handle, sim_state_image(memory, interface)) &&
                         SetEndOfFile(handle) && FlushFileBuffers(handle);
    if (!written) error = std::strerror(errno_of(GetLastError()));
    return written;
}

}  // namespace simstack
