// The soak: one job (backup, restore or set-up) run many times over a
// noisy cable, at several rates and seeds, each run a child process of its
// own with the simulated D-10 on virtual time, and a table of what came
// of them. Each program has its own soak executable: the programs' cores
// each define print_usage and their own globals.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "soak/checks.h"
#include "synth/memory.h"

namespace soak {

// What a child run came to.
struct SoakRun {
    enum class End { exited, waiting, hung, crashed } end = End::crashed;
    int exit_code = -1;
    std::string screen;         // standard output, UTF-8
    std::string errors;         // standard error
    synth::SynthMemory memory;  // the synthesizer's memory when the program ended
    std::string dir;            // the run's own directory, with the program's files
    // The direction to the synthesizer: what the program put on the cable,
    // and what reached the synthesizer's MIDI IN.
    Bytes to_synth_sent;
    Bytes to_synth_arrived;
    // memcomp's run after the program's, over the same cable, when the job
    // names a file for it (-1: it did not run).
    int compare_code = -1;
    std::string compare_screen;
};

// How a run is judged.
enum class Verdict {
    success,            // reported success, and the result is exact
    failure_reported,   // reported failure on the screen, with the exit code the program gives for
                        // it
    left_waiting,       // memgrab still waiting for the rest of a dump that the synthesizer gave up
    silent_corruption,  // reported success, and the result is not exact
    unexplained,  // anything else: a crash, a hang, an exit code or a screen that fits nothing
};

struct SoakJob {
    const char* name;     // "backup", "restore", "set-up"
    const char* program;  // the program's name, its argv[0]
    bool dump_panel;      // the synthesizer's panel starts a dump (memgrab)
    // Before the run, in the child's directory: the synthesizer's memory
    // and the program's files.
    std::function<synth::SynthMemory(const std::string& dir, int seed)> prepare;
    // The program's command line after its name.
    std::function<std::vector<std::string>(int seed)> arguments;
    // The program's main procedure.
    int (*main)(int argc, char** argv);
    // Judges a finished run; `why` gets the reason of anything but success.
    std::function<Verdict(const SoakRun& run, int seed, std::string& why)> judge;
    // For a silent corruption: whether damage that no rule of the programs
    // can see (see blind_damage) reached the program whose result is wrong.
    std::function<bool(const SoakRun& run)> blind;
    // The file memcomp compares the synthesizer with after the program has
    // ended, in the run's directory; nullptr: no memcomp.
    const char* compared_file;
    // For a wrong result: whether a record byte that memcomp compares is
    // wrong (see record_damage_in_dump), so that memcomp must report it.
    std::function<bool(const SoakRun& run)> record_damage;
};

// Runs the job at each rate with seeds 1 to `runs`, `parallel` children at
// a time, prints the table and every run that was not a success or a
// reported failure. The result is 0 when every silent corruption followed
// blind damage and no run was unexplained (with --expect-success: when
// every run was a success). The files of the runs listed are kept, of all
// runs with --keep.
int soak_main(int argc, char** argv, const SoakJob& job);

// The factory image with every byte changed, so that a byte a transfer
// did not write shows.
synth::SynthMemory scrambled_memory();
Bytes read_bytes(const std::string& path);
void write_bytes(const std::string& path, const Bytes& bytes);
bool contains(const std::string& screen, const char* text);
// A run that ended in a way the job's rules do not explain: its exit code
// and the end of its screen go into `why`.
Verdict unexplained(const SoakRun& run, std::string& why);

}  // namespace soak
