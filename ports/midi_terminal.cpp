// A terminal device set up as a MIDI cable.
#include <termios.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "ports/device_link.h"

namespace ports {

// True with an empty note means the line runs at MIDI speed; true with a note means it fell back
// to 38400; false means the terminal settings could not be read or written.
bool make_midi_terminal(int fd, std::string& note) {
    note.clear();
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) return false;
    cfmakeraw(&settings);
    // cfmakeraw leaves IXOFF alone, and with it the driver could put its own XON/XOFF bytes among
    // the MIDI data.
    settings.c_iflag &= ~static_cast<tcflag_t>(IXOFF | IXANY | INPCK);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
    settings.c_cflag |= CLOCAL | CREAD | CS8;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, B38400);
    cfsetospeed(&settings, B38400);
    if (tcsetattr(fd, TCSANOW, &settings) != 0) return false;

    // MIDI's own speed is no standard one; Linux takes it as a number.
    const bool set = set_line_speed(fd, MIDI_BAUD);
    const int set_errno = errno;
    std::uint32_t baud = 0;
    // Read back, as a driver may accept the request yet settle on another rate.
    if (set && get_line_speed(fd, baud) && baud == MIDI_BAUD) return true;

    const std::string reason =
        set ? "the driver offers " + std::to_string(baud) + " baud"
            : std::string("the driver refuses it: ") + std::strerror(set_errno);
    // The attempt may have changed the speed, so the settings, still at B38400, are applied again.
    if (tcsetattr(fd, TCSANOW, &settings) != 0) return false;
    note = "31250 baud is not available (" + reason +
           "); the line runs at 38400 baud, which the adapter must be told to run at 31250";
    return true;
}

}  // namespace ports
