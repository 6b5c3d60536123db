#include "host/disk_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

bool flush_to_disk(std::FILE* stream) {
    return std::fflush(stream) == 0 && (fsync(fileno(stream)) == 0 || errno == EINVAL);
}
