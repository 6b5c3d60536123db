#include "host/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

// What every system does alike over the seam's own calls.

namespace host {

bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& out, std::string& error,
                     std::size_t max_bytes) {
    out.clear();
    const int fd = open_file(path.c_str(), O_RDONLY);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    std::uint8_t buffer[65536];
    while (out.size() <= max_bytes) {
        const ssize_t got = read_file_bytes(fd, buffer, sizeof buffer);
        if (got < 0) {
            error = std::strerror(errno);
            close_file(fd);
            return false;
        }
        if (got == 0) break;
        const std::size_t take =
            std::min(static_cast<std::size_t>(got), max_bytes + 1 - out.size());
        out.insert(out.end(), buffer, buffer + take);
    }
    close_file(fd);
    return true;
}

}  // namespace host
