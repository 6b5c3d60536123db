// Opening the device or port a run has chosen: what may be opened, and the
// lock that keeps a second program off the same cable.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "host/catalog.h"
#include "ports/alsa_port.h"
#include "ports/device_link.h"
#include "ports/device_text.h"
#include "ports/jack_port.h"

namespace ports {

using host::tool_text;

namespace {

// Why what was opened cannot be a MIDI interface, or nullptr. A MIDI byte
// stream comes from an ALSA rawmidi node (major 116), an OSS MIDI node
// (major 14, the midi, dmmidi, amidi and admmidi minors), a terminal, or a
// FIFO; any other character device (/dev/zero, /dev/urandom, /dev/full,
// /dev/null), a block device or a plain file is none.
const char* not_a_midi_device(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0) return nullptr;
    if (S_ISREG(status.st_mode)) return tool_text("a regular file, not a device");
    if (S_ISBLK(status.st_mode)) return tool_text("a block device, not a MIDI interface");
    if (!S_ISCHR(status.st_mode) || isatty(fd)) return nullptr;
    const unsigned kind = minor(status.st_rdev) % 16;
    if (major(status.st_rdev) == 116) return nullptr;
    if (major(status.st_rdev) == 14 && (kind == 2 || kind == 9 || kind == 13 || kind == 14))
        return nullptr;
    return tool_text("a character device that is neither a terminal nor a MIDI interface");
}

// A message port behind the link.
std::unique_ptr<DeviceLink> port_link(const PortChoice& port, std::unique_ptr<MessagePort> opened,
                                      const WaitBudget& budget) {
    if (!opened) return nullptr;
    return std::make_unique<DeviceLink>(quoted(port.word), std::move(opened), budget);
}

}  // namespace

std::unique_ptr<DeviceLink> open_device_link(const PortChoice& port, const WaitBudget& budget,
                                             std::string& reason) {
    switch (port.kind) {
        case PortChoice::Kind::jack:
            return port_link(port,
                             open_jack_port(program_invocation_short_name, port.target, false,
                                            port.share, reason),
                             budget);
        case PortChoice::Kind::seq:
            return port_link(
                port, open_seq_port(program_invocation_short_name, port.target, port.share, reason),
                budget);
        case PortChoice::Kind::rawmidi:
            return port_link(port, open_rawmidi_port(port.target, reason), budget);
        case PortChoice::Kind::device:
        case PortChoice::Kind::simulated:  // opened by the host, never here
            break;
    }
    const std::string& path = port.target;
    const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    if (const char* refusal = not_a_midi_device(fd)) {
        close(fd);
        reason = refusal;
        return nullptr;
    }
    // An ALSA port refuses a second opener by itself; a terminal lets any
    // number of them in, and two programs reading one cable take each
    // other's bytes. The lock goes with the descriptor, also when the
    // program is killed.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close(fd);
        reason = std::strerror(EBUSY);
        return nullptr;
    }
    auto link = std::make_unique<DeviceLink>(quoted(path), fd, budget);
    if (!link->set_up(reason)) return nullptr;
    return link;
}

}  // namespace ports
