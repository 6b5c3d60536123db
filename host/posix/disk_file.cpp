#include "host/disk_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/files.h"

namespace host {

namespace {

bool may_be_written(const struct stat& info, const char* name) {
    if (S_ISDIR(info.st_mode)) return false;
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    return access(name, W_OK) == 0;
}

}  // namespace

bool writable_file_exists(const char* name) {
    struct stat info;
    return stat(name, &info) == 0 && may_be_written(info, name);
}

bool read_only_file_exists(const char* name) {
    struct stat info;
    return stat(name, &info) == 0 && !may_be_written(info, name);
}

bool is_directory(const char* name) {
    struct stat info;
    return stat(name, &info) == 0 && S_ISDIR(info.st_mode);
}

bool name_exists(const std::string& name) {
    struct stat info;
    return lstat(name.c_str(), &info) == 0;
}

bool sync_directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "."
                                  : slash == 0               ? "/"
                                                             : path.substr(0, slash);
    const int fd = open(directory.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && (fsync(fd) == 0 || errno == EINVAL);
    if (fd >= 0) close(fd);
    return synced;
}

bool flush_to_disk(std::FILE* stream, int fd) {
    return std::fflush(stream) == 0 && (fsync(fd) == 0 || errno == EINVAL);
}

bool follow_links(const std::string& name, std::string& target, int& error_number) {
    target = name;
    // As many links as the system itself follows.
    for (int links = 0; links <= 40; ++links) {
        struct stat info;
        if (lstat(target.c_str(), &info) != 0) {
            if (errno == ENOENT) return true;
            error_number = errno;
            return false;
        }
        if (!S_ISLNK(info.st_mode)) return true;
        std::string text(static_cast<std::size_t>(info.st_size) + 256, '\0');
        const ssize_t length = readlink(target.c_str(), text.data(), text.size());
        if (length < 0) {
            error_number = errno;
            return false;
        }
        text.resize(static_cast<std::size_t>(length));
        const std::size_t slash = target.rfind('/');
        target = (!text.empty() && text[0] == '/') || slash == std::string::npos
                     ? text
                     : target.substr(0, slash + 1) + text;
    }
    error_number = ELOOP;
    return false;
}

namespace {

mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

std::string reason() {
    return std::strerror(errno);
}

// The target's owner and group to the file that takes its place, where
// this user may give them: the superuser both, a user the group when it
// is one of the user's own. Else the file is the user's, as any it makes.
void give_owner(int fd, const struct stat& target) {
    if (fchown(fd, target.st_uid, target.st_gid) == 0) return;
    if (fchown(fd, static_cast<uid_t>(-1), target.st_gid) == 0) return;
}

}  // namespace

Claim claim_file(const std::string& name, PlacedFile& file, std::string& error) {
    file = PlacedFile{};
    int error_number = 0;
    if (!follow_links(name, file.target, error_number)) {
        file.target = name;
        error = std::strerror(error_number);
        return Claim::failed;
    }
    struct stat target;
    const bool exists = stat(file.target.c_str(), &target) == 0;
    if (exists && !S_ISREG(target.st_mode) && !S_ISDIR(target.st_mode)) return Claim::claimed;
    if (exists && !may_be_written(target, file.target.c_str())) {
        error = std::strerror(S_ISDIR(target.st_mode) ? EISDIR : EACCES);
        return Claim::not_writable;
    }

    file.partial = file.target + ".partial";
    // The file locked must still be the one at the partial's name: another
    // run may have put it in place (renamed it) between the open and the lock.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd =
            open(file.partial.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            error = reason();
            return Claim::failed;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool busy = errno == EWOULDBLOCK;
            error = reason();
            close(fd);
            return busy ? Claim::busy : Claim::failed;
        }
        struct stat held, named;
        if (fstat(fd, &held) == 0 && lstat(file.partial.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            // Ours now: what an earlier run left goes. The owner first, as
            // a change of owner may clear the set-ID bits the mode gives.
            if (exists) give_owner(fd, target);
            if (ftruncate(fd, 0) != 0 ||
                fchmod(fd, exists ? target.st_mode & 07777 : new_file_mode()) != 0) {
                error = reason();
                close(fd);
                return Claim::failed;
            }
            file.fd = fd;
            return Claim::claimed;
        }
        close(fd);
    }
    error = std::strerror(EBUSY);
    return Claim::busy;
}

bool open_placed_file(PlacedFile& file, std::string& error) {
    if (file.fd >= 0) return true;
    file.fd = open_file(file.target.c_str(), O_WRONLY | O_CLOEXEC);
    if (file.fd < 0) error = reason();
    return file.fd >= 0;
}

bool write_all(int fd, const std::uint8_t* bytes, std::size_t count, std::string& error) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = write(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = std::strerror(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool place_file(PlacedFile& file, bool replace, std::string& error) {
    if (fsync(file.fd) != 0 && errno != EINVAL) {
        error = reason();
        return false;
    }
    if (!file.partial.empty()) {
        // The old file keeps the backup's name, linked before the new one
        // takes its place: if the link fails, nothing has changed.
        if (replace && !file.backup.empty() && access(file.target.c_str(), F_OK) == 0 &&
            ((unlink(file.backup.c_str()) != 0 && errno != ENOENT) ||
             link(file.target.c_str(), file.backup.c_str()) != 0)) {
            error = file.backup + ": " + reason();
            return false;
        }
        // Still held while it moves: no other run can take it half way.
        if (replace ? rename(file.partial.c_str(), file.target.c_str()) != 0
                    : link(file.partial.c_str(), file.target.c_str()) != 0) {
            error = reason();
            return false;
        }
        if (!replace) unlink(file.partial.c_str());
        file.partial.clear();
        if (!sync_directory_of(file.target)) {
            error = reason();
            close(file.fd);
            file.fd = -1;
            return false;
        }
    }
    const int fd = file.fd;
    file.fd = -1;
    if (close(fd) != 0) {
        error = reason();
        return false;
    }
    return true;
}

bool names_in_directory(const std::string& directory, std::vector<std::string>& names,
                        std::string& error) {
    names.clear();
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) {
        error = reason();
        return false;
    }
    while (const struct dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(listing);
    return true;
}

void discard_placed_file(PlacedFile& file) {
    // Only a partial held by this run is removed, never another's.
    if (file.fd >= 0 && !file.partial.empty()) unlink(file.partial.c_str());
    file.partial.clear();
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
}

void keep_placed_file(PlacedFile& file) {
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
}

}  // namespace host
