#include "host/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "host/interrupt.h"

namespace host {

namespace {

// How long a blocked call waits at most before it looks at the signal note.
constexpr suseconds_t TICK_US = 20000;

extern "C" void tick(int) {}

// While one of these lives, a timer interrupts a blocked system call every
// TICK_US, so that a signal noted just before the call began is seen.
class Ticker {
  public:
    Ticker() {
        static bool installed = false;
        if (!installed) {
            struct sigaction action {};
            action.sa_handler = tick;
            sigemptyset(&action.sa_mask);
            action.sa_flags = 0;  // no SA_RESTART: the call returns EINTR
            sigaction(SIGALRM, &action, nullptr);
            installed = true;
        }
        itimerval timer{};
        timer.it_interval.tv_usec = TICK_US;
        timer.it_value.tv_usec = TICK_US;
        setitimer(ITIMER_REAL, &timer, nullptr);
    }
    ~Ticker() {
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
    }
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;
};

// The stream's cookie is its descriptor itself: nothing to free, also
// when the program ends with the stream open.
int descriptor(void* cookie) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(cookie));
}

ssize_t stream_read(void* cookie, char* buffer, std::size_t size) {
    const int fd = descriptor(cookie);
    for (;;) {
        if (interrupt_requested()) {
            errno = EINTR;
            return -1;
        }
        ssize_t count;
        {
            Ticker ticker;
            count = read(fd, buffer, size);
        }
        if (count >= 0 || errno != EINTR) return count;
    }
}

ssize_t stream_write(void* cookie, const char* buffer, std::size_t size) {
    const int fd = descriptor(cookie);
    std::size_t done = 0;
    while (done < size) {
        ssize_t count;
        {
            Ticker ticker;
            count = write(fd, buffer + done, size - done);
        }
        if (count > 0) {
            done += static_cast<std::size_t>(count);
            continue;
        }
        // A file on a disk is written at once; only a FIFO or a device
        // waits, and on a signal the rest is given up.
        if (count < 0 && errno == EINTR && !interrupt_requested()) continue;
        if (done > 0) return static_cast<ssize_t>(done);
        return -1;
    }
    return static_cast<ssize_t>(done);
}

int stream_seek(void* cookie, off64_t* offset, int whence) {
    const off_t at = lseek(descriptor(cookie), *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

int stream_close(void* cookie) {
    return close(descriptor(cookie));
}

}  // namespace

int open_file(const char* path, int flags, mode_t mode) {
    for (;;) {
        check_interrupt();
        int fd;
        {
            Ticker ticker;
            fd = open(path, flags | O_CLOEXEC, mode);
        }
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

int close_file(int fd) {
    return close(fd);
}

int duplicate_file(int fd) {
    return dup(fd);
}

std::vector<std::string> directory_names(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* listing = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(listing);
    }
    return names;
}

ssize_t read_file_bytes(int fd, void* buffer, std::size_t size) {
    for (;;) {
        check_interrupt();
        ssize_t count;
        {
            Ticker ticker;
            count = read(fd, buffer, size);
        }
        if (count >= 0 || errno != EINTR) return count;
    }
}

FILE* file_stream(int fd, const char* mode) {
    const cookie_io_functions_t functions = {stream_read, stream_write, stream_seek, stream_close};
    FILE* stream =
        fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)), mode, functions);
    if (stream == nullptr) {
        const int saved = errno;
        close(fd);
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

}  // namespace host
