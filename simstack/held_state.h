// A state file held by one program for the length of its run. Two programs
// that kept one synthesizer's memory in one file at the same time would
// each save what they began with and their own changes, and the one that
// saves last would undo the other's: so a program locks the file (flock)
// when it opens it and keeps the lock until it ends, through every save.
//
// A save writes a new file beside the old one under a name of its own and
// renames it over the old, so that a run cut short never leaves half a
// state behind. The new file is locked before it takes the old one's
// place; a program that was waiting for the old one sees that it has been
// replaced and waits for the new one. A link is followed to the file it
// names, which the save replaces: the link stays a link.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ports/interface_state.h"
#include "synth/memory.h"

namespace simstack {

class HeldStateFile {
  public:
    enum class WhenBusy { WAIT, REFUSE };
    // What went wrong: the file cannot be read (its kind, its content, a
    // loop of links), cannot be written (no such directory, no permission,
    // a file that no one may write), or another program holds it.
    enum class Failure { NONE, READ, WRITE, BUSY };

    HeldStateFile() = default;
    ~HeldStateFile();
    HeldStateFile(const HeldStateFile&) = delete;
    HeldStateFile& operator=(const HeldStateFile&) = delete;

    // Checks the path before any message is exchanged: a regular file that
    // this program may read and write, or nothing (then an empty file is
    // made, which counts as a fresh synthesizer, in a directory where it
    // may write). A FIFO or a device is refused without being opened.
    // While another program holds the file: with WAIT, `waiting` is called
    // once and the program waits, `interrupted` being called whenever a
    // signal breaks the wait (it may end the program); with REFUSE, BUSY.
    Failure open(const std::string& path, WhenBusy when_busy, void (*waiting)(),
                 void (*interrupted)(), std::string& error);

    // The state in the file, when it holds one; an empty file leaves both
    // as they are. False with the reason for a file that is no state file.
    bool load(synth::SynthMemory& memory, ports::InterfaceState& interface,
              std::string& error) const;
    // Replaces the file's content, keeping its permissions and the lock.
    bool save(const synth::SynthMemory& memory, const ports::InterfaceState& interface,
              std::string& error);

    bool held() const { return fd_ >= 0; }
    // The file that the path names once its links are followed.
    const std::string& target() const { return target_; }

  private:
    int fd_ = -1;
    std::string target_;
};

// The bytes of a state file (simstack/state_file.cpp).
std::vector<std::uint8_t> sim_state_image(const synth::SynthMemory& memory,
                                          const ports::InterfaceState& interface);

// Puts `image` in place of the file `target` (no link): written to a new
// file beside it under a name no other program uses, with the permissions
// of the file it replaces, then renamed over it. With `keep_locked` the
// new file, locked before the rename, stays open and its descriptor is
// returned; else it is closed and 0 is returned. -1 with the reason when
// it could not be written, the old file then unchanged.
int replace_state_file(const std::string& target, const std::vector<std::uint8_t>& image,
                       bool keep_locked, std::string& error);

}  // namespace simstack
