// d10sim's state file: the memory kept across runs, held while d10sim runs.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "d10sim/options.h"
#include "host/catalog.h"
#include "ports/interface_state.h"
#include "simstack/held_state.h"
#include "simstack/state_file.h"
#include "synth/memory.h"

namespace d10sim {

// The memory's state file, written when what it holds has changed, and
// held for the whole run: a program that keeps its memory in the same file
// (MPU_PORT=sim:PATH) waits until d10sim has ended; a second d10sim on it
// is refused.
class StateFile {
  public:
    explicit StateFile(std::string path) : path_(std::move(path)) {}

    bool kept() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

    void load(synth::SynthMemory& memory) {
        if (!kept()) return;
        std::string error;
        const simstack::HeldStateFile::Failure failure =
            held_.open(path_, simstack::HeldStateFile::WhenBusy::REFUSE, nullptr, nullptr, error);
        if (failure == simstack::HeldStateFile::Failure::BUSY)
            fail(host::formatted(host::tool_text("state file \"%s\""), path_.c_str()), error);
        if (failure == simstack::HeldStateFile::Failure::WRITE)
            fail(host::formatted(host::tool_text("cannot write state file \"%s\""), path_.c_str()),
                 error);
        if (failure != simstack::HeldStateFile::Failure::NONE)
            fail(host::formatted(host::tool_text("cannot read state file \"%s\""), path_.c_str()),
                 error);
        const synth::SynthMemory factory = memory;
        if (!held_.load(memory, interface_, error))
            fail(host::formatted(host::tool_text("cannot read state file \"%s\""), path_.c_str()),
                 error);
        saved_ = memory;
        // A new file is given the factory image at once.
        if (memory == factory && !save(memory)) std::exit(2);
    }

    // False with a report on standard error when the file cannot be written.
    bool save(const synth::SynthMemory& memory) {
        std::string error;
        if (!held_.save(memory, interface_, error)) {
            std::fprintf(stderr, host::tool_text("d10sim: cannot write state file \"%s\": %s\n"),
                         path_.c_str(), error.c_str());
            return false;
        }
        saved_ = memory;
        return true;
    }

    bool changed(const synth::SynthMemory& memory) const { return kept() && memory != saved_; }

  private:
    std::string path_;
    simstack::HeldStateFile held_;
    // Kept as found, for the built-in interface that shares the file format;
    // a new file holds the interface as memgrab and memput leave it.
    ports::InterfaceState interface_{false, true};
    synth::SynthMemory saved_;
};

}  // namespace d10sim
