// A full backup, a whole set-up (128 patches and 64 tones) and a full
// restore, first against the standalone simulated D-10 (d10sim) through a
// pseudo-terminal in real time, then against the built-in simulator on
// virtual time. For each: the time taken, the MIDI wire limit for the same
// traffic, their ratio, and the program's processor time over its wall time.
//
//   transfer_bench            (cmake --build build --target bench)
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "d10sim/remote.h"
#include "host/command_line.h"
#include "memprep/memprep.h"
#include "sim/memory.h"

namespace {

const std::string BINARY_DIR = D10_BINARY_DIR;
constexpr double RUN_TIMEOUT_S = 600;
constexpr double WIRE_TARGET = 1.05;  // transfer time over wire limit
// memcomp and memread wait for each answer before the next request: one
// turn of the cable and the interface for every 256 bytes.
constexpr double READBACK_WIRE_TARGET = 1.10;
constexpr double CPU_TARGET = 0.02;  // processor time over wall time
constexpr int PATCHES = 128;
constexpr int TONES = 64;

std::string built(const std::string& name) {
    return BINARY_DIR + "/" + name + "/" + name;
}

std::string bench_program(const std::string& name) {
    return BINARY_DIR + "/bench/" + name;
}

[[noreturn]] void give_up(const std::string& text) {
    std::fprintf(stderr, "transfer_bench: %s\n", text.c_str());
    std::exit(1);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// 128 patches and 64 tones: the factory's records under names of their own,
// so that the set-up changes every record it writes.
std::string whole_set_file() {
    const SynthMemory factory;
    std::string set(27, '\0');
    set.replace(0, 9, "bench set");
    set += static_cast<char>(PATCHES);
    set += static_cast<char>(TONES);
    set += std::string(2 * PATCHES, '\0');
    char name[32];
    for (int patch = 0; patch < PATCHES; ++patch) {
        std::string record;
        for (std::uint32_t i = 0; i < PATCH_RECORD_BYTES; ++i)
            record += static_cast<char>(
                factory.read(PATCH_MEMORY.start + patch * PATCH_RECORD_BYTES + i));
        std::snprintf(name, sizeof name, "Bench patch %03d ", patch + 1);
        record.replace(21, 16, name, 16);
        set += record;
    }
    for (int tone = 0; tone < TONES; ++tone) {
        std::string record;
        for (std::uint32_t i = 0; i < TONE_RECORD_BYTES; ++i)
            record += static_cast<char>(factory.read(TONE_MEMORY.start + tone * TONE_STRIDE + i));
        std::snprintf(name, sizeof name, "Bench %03d ", tone + 1);
        record.replace(0, 10, name, 10);
        set += record;
    }
    return set;
}

SynthMemory state_memory(const std::string& path) {
    SynthMemory memory;
    InterfaceState interface;
    std::string error;
    if (!load_sim_state(path, memory, interface, error)) give_up(path + ": " + error);
    return memory;
}

struct Figures {
    std::string name;
    double program_wall_s = 0;
    double program_cpu_s = 0;
    double transfer_s = 0;  // first to last byte on the cable (virtual: MIDI time)
    double wire_limit_s = 0;
    std::uint64_t bytes = 0;  // both ways
    double run_s = 0;         // virtual: the program's whole run in MIDI time
};

// A program in real time against d10sim on its pseudo-terminal.
Figures real_time(const std::string& name, const std::string& program,
                  const std::vector<std::string>& args, const std::string& keys,
                  const std::string& dir, const std::string& state,
                  const std::vector<std::string>& simulator_options) {
    std::vector<std::string> options = {"--state", state, "--quiet", "--stats",
                                        "--no-active-sensing"};
    options.insert(options.end(), simulator_options.begin(), simulator_options.end());
    SimulatorProcess simulator(built("d10sim"), options, program_environment({}), dir);
    if (simulator.port().empty()) give_up("d10sim printed no port: " + simulator.process().err());
    ChildProcess run(built(program), args, program_environment({"MPU_PORT=" + simulator.port()}),
                     dir);
    run.send_input(keys);
    run.close_input();
    if (!run.wait(RUN_TIMEOUT_S)) give_up(program + " did not end");
    if (run.exit_code() != 0) give_up(program + " failed: " + run.err());
    if (!simulator.finish()) give_up("d10sim did not end");
    CableFigures cable;
    if (!simulator.figures(cable)) give_up("d10sim gave no figures: " + simulator.process().err());

    Figures figures;
    figures.name = name;
    figures.program_wall_s = run.wall_s();
    figures.program_cpu_s = run.cpu_s();
    figures.transfer_s = static_cast<double>(cable.last_us - cable.first_us) / 1e6;
    figures.wire_limit_s = static_cast<double>(cable.wire_limit_us) / 1e6;
    figures.bytes = cable.to_synth_bytes + cable.from_synth_bytes;
    return figures;
}

std::uint64_t field(const std::string& text, const std::string& key) {
    const std::size_t at = text.find(" " + key + "=");
    if (at == std::string::npos) give_up("no " + key + " in: " + text);
    return std::strtoull(text.c_str() + at + key.size() + 2, nullptr, 10);
}

// The same program against the built-in simulator on virtual time.
Figures virtual_time(const std::string& name, const std::string& program,
                     const std::vector<std::string>& args, const std::string& keys,
                     const std::string& dir) {
    ChildProcess run(bench_program("virtual_" + program), args, program_environment({}), dir);
    run.send_input(keys);
    run.close_input();
    if (!run.wait(RUN_TIMEOUT_S)) give_up("virtual " + program + " did not end");
    const std::string& err = run.err();
    if (run.exit_code() != 0 || err.find("virtual:") == std::string::npos)
        give_up("virtual " + program + " failed: " + err);
    Figures figures;
    figures.name = name;
    figures.program_wall_s = run.wall_s();
    figures.program_cpu_s = run.cpu_s();
    figures.transfer_s = static_cast<double>(field(err, "last_us") - field(err, "first_us")) / 1e6;
    figures.wire_limit_s = static_cast<double>(field(err, "wire_limit_us")) / 1e6;
    figures.bytes = field(err, "to_synth_bytes") + field(err, "from_synth_bytes");
    figures.run_s = static_cast<double>(field(err, "run_us")) / 1e6;
    return figures;
}

std::string machine() {
    std::string model = "unknown processor";
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    }
    utsname system{};
    uname(&system);
    return model + ", " + std::to_string(std::thread::hardware_concurrency()) + " threads, " +
           system.sysname + " " + system.release;
}

const char* verdict(bool met) {
    return met ? "ok" : "MISSED";
}

}  // namespace

int main(int argc, char** argv) {
    argc = take_standard_options(
        "transfer_bench", argc, argv,
        "Usage: transfer_bench\n"
        "Runs a full backup, a set-up of 128 patches and 64 tones and a full restore\n"
        "against d10sim in real time, then on virtual time, and prints each run's wall\n"
        "time against the MIDI wire limit and its processor time (cmake --build build\n"
        "--target bench runs it).\n"
        "\n"
        "  -h, --help   show this help\n"
        "  --version    show the version\n");
    if (argc != 1) {
        std::fputs("transfer_bench takes no arguments (transfer_bench --help)\n", stderr);
        return 1;
    }
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "d10bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) give_up("no temporary directory");
    const std::string dir = pattern;
    const std::string set_path = dir + "/whole.ptc";
    write_file(set_path, whole_set_file());

    std::printf("Machine: %s\n\n", machine().c_str());
    std::fflush(stdout);

    // One synthesizer for the backup; a second one gets the set-up and then
    // the backup put back, which must leave it as the first one is.
    std::vector<Figures> live;
    live.push_back(real_time("backup   (memgrab)", "memgrab", {"backup"}, "", dir,
                             dir + "/first.state", {"--dump-after", "1"}));
    live.push_back(real_time("set-up   (memprep)", "memprep", {set_path, "g"}, "", dir,
                             dir + "/second.state", {}));
    const SynthMemory set_up = state_memory(dir + "/second.state");
    const std::string set = read_file(set_path);
    for (int patch = 0; patch < PATCHES; ++patch)
        for (std::uint32_t i = 0; i < PATCH_RECORD_BYTES; ++i)
            if (set_up.read(PATCH_MEMORY.start + patch * PATCH_RECORD_BYTES + i) !=
                static_cast<std::uint8_t>(set[29 + 2 * PATCHES + patch * PATCH_RECORD_BYTES + i]))
                give_up("the set-up did not write patch " + std::to_string(patch + 1));
    live.push_back(
        real_time("restore  (memput) ", "memput", {"backup"}, " ", dir, dir + "/second.state", {}));
    if (state_memory(dir + "/second.state") != state_memory(dir + "/first.state"))
        give_up("the restore did not bring the first synthesizer's memory back");
    // The read-back tools against the restored synthesizer: the backup
    // proven, and the whole memory read into a file of memgrab's form.
    live.push_back(real_time("compare  (memcomp)", "memcomp", {"BACKUP.INT"}, "", dir,
                             dir + "/second.state", {}));
    live.push_back(
        real_time("read     (memread)", "memread", {"read"}, "", dir, dir + "/second.state", {}));
    if (read_file(dir + "/READ.INT") != read_file(dir + "/BACKUP.INT"))
        give_up("memread's file is not memgrab's");

    std::printf("Real time: d10sim on a pseudo-terminal, 320 us a byte\n");
    std::printf("  %-19s %9s %10s %10s %8s %9s\n", "", "program", "transfer", "wire limit", "ratio",
                "cpu/wall");
    for (std::size_t i = 0; i < live.size(); ++i) {
        const Figures& f = live[i];
        const double ratio = f.transfer_s / f.wire_limit_s;
        const double cpu = f.program_cpu_s / f.program_wall_s;
        const double target = i < 3 ? WIRE_TARGET : READBACK_WIRE_TARGET;
        std::printf("  %-19s %8.2fs %9.2fs %9.2fs %8.4f %8.2f%%   %s / %s\n", f.name.c_str(),
                    f.program_wall_s, f.transfer_s, f.wire_limit_s, ratio, 100 * cpu,
                    verdict(ratio <= target), verdict(cpu < CPU_TARGET));
    }
    // memprep pauses after each patch record's DT1 and again after its
    // read-back, by design; no cable time is spent then.
    const double pauses_s = 2.0 * PATCHES * SHORT_DELAY_US / 1e6;
    std::printf(
        "  memprep's own pauses: 2 x %.0f ms for each of its %d patch records, %.2f s;\n"
        "  its transfer over the wire limit plus those pauses: %.4f\n",
        SHORT_DELAY_US / 1e3, PATCHES, pauses_s,
        live[1].transfer_s / (live[1].wire_limit_s + pauses_s));
    std::printf(
        "  (program: the program's whole run; transfer: first to last byte on the cable;\n"
        "   wire limit: every byte both ways x 320 us plus the synthesizer's own delays;\n"
        "   targets: ratio at most %.2f (memcomp, memread: %.2f), cpu/wall under %.0f%%)\n\n",
        WIRE_TARGET, READBACK_WIRE_TARGET, 100 * CPU_TARGET);

    std::vector<Figures> simulated;
    simulated.push_back(virtual_time("backup   (memgrab)", "memgrab", {"vbackup"}, "", dir));
    simulated.push_back(virtual_time("set-up   (memprep)", "memprep", {set_path, "g"}, "", dir));
    simulated.push_back(virtual_time("restore  (memput) ", "memput", {"backup"}, " ", dir));
    simulated.push_back(virtual_time("compare  (memcomp)", "memcomp", {"BACKUP.INT"}, "", dir));
    simulated.push_back(virtual_time("read     (memread)", "memread", {"vread"}, "", dir));
    std::printf("Virtual time: the built-in simulator\n");
    std::printf("  %-19s %10s %10s %10s %8s %9s %9s\n", "", "MIDI time", "transfer", "wire limit",
                "ratio", "wall", "speed-up");
    for (std::size_t i = 0; i < simulated.size(); ++i) {
        const Figures& f = simulated[i];
        std::printf("  %-19s %9.2fs %9.2fs %9.2fs %8.4f %8.3fs %8.0fx  cpu/wall %.0f%%\n",
                    f.name.c_str(), f.run_s, f.transfer_s, f.wire_limit_s,
                    f.transfer_s / f.wire_limit_s, f.program_wall_s, f.run_s / f.program_wall_s,
                    100 * f.program_cpu_s / f.program_wall_s);
        if (f.bytes != live[i].bytes)
            std::printf("  (%s: %llu bytes crossed here, %llu in real time)\n", f.name.c_str(),
                        static_cast<unsigned long long>(f.bytes),
                        static_cast<unsigned long long>(live[i].bytes));
    }
    std::printf(
        "  (MIDI time: the program's whole run on the virtual clock; speed-up: MIDI\n"
        "   time over wall time)\n");
    fs::remove_all(dir);
    return 0;
}
