#include "simstack/held_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "host/catalog.h"
#include "host/disk_file.h"
#include "simstack/state_file.h"

namespace simstack {

using namespace host;
using namespace ports;
using namespace synth;

namespace {

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A file that no one may write is read-only for the superuser too, whom the
// system lets write anything.
bool nobody_may_write(const struct stat& status) {
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// A name beside the target that no other program uses now: the process's
// number and a count; one left behind by a program that was killed is
// passed over.
int create_beside(const std::string& target, mode_t mode, std::string& name) {
    static std::atomic<unsigned> count{0};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        name = target + ".tmp." + std::to_string(getpid()) + "." + std::to_string(count++);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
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
    // The new file gets the old one's permissions; a new one those of the
    // user's umask.
    struct stat old {};
    const bool replacing = stat(target.c_str(), &old) == 0;
    std::string temporary;
    const int fd = create_beside(target, replacing ? (old.st_mode & 07777) : 0666, temporary);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    bool written = (!replacing || fchmod(fd, old.st_mode & 07777) == 0 || errno == EPERM) &&
                   (!keep_locked || flock(fd, LOCK_EX) == 0) &&
                   write_all(fd, image.data(), image.size(), error);
    int write_errno = errno;
    if (written && !keep_locked && close(fd) != 0) {
        written = false;
        write_errno = errno;
    }
    if (written && rename(temporary.c_str(), target.c_str()) != 0) {
        written = false;
        write_errno = errno;
    }
    if (!written) {
        error = std::strerror(write_errno);
        if (keep_locked) close(fd);
        unlink(temporary.c_str());
        return -1;
    }
    return keep_locked ? fd : 0;
}

HeldStateFile::~HeldStateFile() {
    if (fd_ >= 0) close(fd_);
}

HeldStateFile::Failure HeldStateFile::open(const std::string& path, WhenBusy when_busy,
                                           void (*waiting)(), void (*interrupted)(),
                                           std::string& error) {
    auto fail = [&](Failure failure, int error_number) {
        error = std::strerror(error_number);
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        return failure;
    };
    bool waited = false;
    for (;;) {
        int error_number = 0;
        if (!follow_links(path, target_, error_number)) return fail(Failure::READ, error_number);
        // Looked at before it is opened: opening a FIFO would wait for a
        // writer, a device could be anything.
        struct stat status {};
        if (stat(target_.c_str(), &status) == 0) {
            if (S_ISDIR(status.st_mode)) return fail(Failure::READ, EISDIR);
            if (!S_ISREG(status.st_mode)) {
                error = host::tool_text("not a regular file");
                return Failure::READ;
            }
            if (nobody_may_write(status)) return fail(Failure::WRITE, EACCES);
        } else if (errno != ENOENT) {
            return fail(Failure::READ, errno);
        }
        // A save puts a new file beside it: the directory must take one.
        const std::string directory = directory_of(target_);
        if (access(directory.c_str(), W_OK | X_OK) != 0) return fail(Failure::WRITE, errno);

        fd_ = ::open(target_.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd_ < 0) return fail(errno == EISDIR ? Failure::READ : Failure::WRITE, errno);
        if (fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
            close(fd_);
            fd_ = -1;
            error = host::tool_text("not a regular file");
            return Failure::READ;
        }
        if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) return fail(Failure::READ, errno);
            if (when_busy == WhenBusy::REFUSE) {
                close(fd_);
                fd_ = -1;
                error = host::tool_text("in use by another program");
                return Failure::BUSY;
            }
            if (!waited && waiting != nullptr) waiting();
            waited = true;
            while (flock(fd_, LOCK_EX) != 0) {
                if (errno != EINTR) return fail(Failure::READ, errno);
                if (interrupted != nullptr) interrupted();
            }
        }
        // The program that held it may have put a new file in its place,
        // or removed it: then the lock holds nothing, and the path is
        // opened again.
        struct stat now {};
        if (stat(target_.c_str(), &now) == 0 && now.st_dev == status.st_dev &&
            now.st_ino == status.st_ino)
            return Failure::NONE;
        close(fd_);
        fd_ = -1;
    }
}

bool HeldStateFile::load(SynthMemory& memory, InterfaceState& interface, std::string& error) const {
    struct stat status {};
    if (fstat(fd_, &status) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (status.st_size == 0) return true;
    return load_sim_state(target_, memory, interface, error);
}

bool HeldStateFile::save(const SynthMemory& memory, const InterfaceState& interface,
                         std::string& error) {
    const int fd = replace_state_file(target_, sim_state_image(memory, interface), true, error);
    if (fd < 0) return false;
    // The old file's lock goes with its descriptor; the new file is locked.
    close(fd_);
    fd_ = fd;
    return true;
}

}  // namespace simstack
