// The line speed as a plain number. Kept apart from the rest of the device
// link: Linux's termios2 comes from a kernel header whose struct termios
// clashes with the C library's.
#include <cerrno>
#include <cstdint>

#include "ports/device_link.h"

#ifdef __linux__
#include <asm/termbits.h>
#include <sys/ioctl.h>
#endif

namespace ports {

bool set_line_speed(int fd, std::uint32_t baud) {
#ifdef __linux__
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0) return false;
    settings.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = baud;
    settings.c_ospeed = baud;
    return ioctl(fd, TCSETS2, &settings) == 0;
#else
    (void)fd;
    (void)baud;
    errno = ENOTSUP;
    return false;
#endif
}

bool get_line_speed(int fd, std::uint32_t& baud) {
#ifdef __linux__
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0) return false;
    baud = settings.c_ospeed;
    return true;
#else
    (void)fd;
    (void)baud;
    errno = ENOTSUP;
    return false;
#endif
}

}  // namespace ports
