// Opening the device MPU_PORT names: what may be opened, and the lock that
// keeps a second program off the same cable.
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
#include "ports/interface.h"
#include "ports/jack_port.h"

namespace ports {

using host::formatted;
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

// "cannot open MIDI interface \"hw:1,0\""
std::string cannot_open(const std::string& name) {
    return formatted(tool_text("cannot open MIDI interface %s"), quoted(name).c_str());
}

// A message port behind the link, through a bridge.
std::unique_ptr<DeviceLink> bridged_link(const std::string& name, std::unique_ptr<MessagePort> port,
                                         const WaitBudget& budget) {
    auto bridge = std::make_unique<MessageBridge>(std::move(port));
    const int fd = bridge->take_stream_fd();
    if (fd < 0) {
        const std::string what = cannot_open(name);
        host_fail(what.c_str(), bridge->gone_reason().c_str());
    }
    auto link = std::make_unique<DeviceLink>(quoted(name), fd, budget);
    link->keep_bridge(std::move(bridge));
    return link;
}

}  // namespace

std::unique_ptr<DeviceLink> open_device_link(const std::string& name, const WaitBudget& budget) {
    if (name.rfind(JACK_PREFIX, 0) == 0) {
        std::string error;
        auto port = open_jack_port(program_invocation_short_name,
                                   name.substr(std::strlen(JACK_PREFIX)), false, error);
        if (!port) {
            const std::string what = cannot_open(name);
            host_fail(what.c_str(), error.c_str());
        }
        return bridged_link(name, std::move(port), budget);
    }
    if (name.rfind(ALSA_SEQ_PREFIX, 0) == 0) {
        std::string error;
        auto port = open_seq_port(program_invocation_short_name,
                                  name.substr(std::strlen(ALSA_SEQ_PREFIX)), error);
        if (!port) {
            const std::string what = cannot_open(name);
            host_fail(what.c_str(), error.c_str());
        }
        return bridged_link(name, std::move(port), budget);
    }
    if (name.rfind(ALSA_RAWMIDI_PREFIX, 0) == 0) {
        std::string error;
        auto port = open_rawmidi_port(name, error);
        if (!port) {
            const std::string what = cannot_open(name);
            host_fail(what.c_str(), error.c_str());
        }
        return bridged_link(name, std::move(port), budget);
    }
    const std::string path = name;
    const std::string label = quoted(name);
    const std::string what = cannot_open(name);
    const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) host_fail(what.c_str(), std::strerror(errno));
    if (const char* refusal = not_a_midi_device(fd)) {
        close(fd);
        host_fail(what.c_str(), refusal);
    }
    // An ALSA port refuses a second opener by itself; a terminal lets any
    // number of them in, and two programs reading one cable take each
    // other's bytes. The lock goes with the descriptor, also when the
    // program is killed.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close(fd);
        host_fail(what.c_str(), std::strerror(EBUSY));
    }
    return std::make_unique<DeviceLink>(label, fd, budget);
}

}  // namespace ports
