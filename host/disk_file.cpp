#include "host/disk_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace host
