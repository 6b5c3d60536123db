// A full backup, a whole set-up (128 patches and 64 tones), a full
// restore, a memcomp and a memread of the whole memory and a memload of the
// whole dump, first against the standalone simulated D-10 (d10sim) through a
// pseudo-terminal in real time, then against the built-in simulator on
// virtual time. For each: the time taken, the MIDI wire limit for the same
// traffic, their ratio, and the program's processor time over its wall time.
// Then each program waiting for a synthesizer that does not answer, and
// d10sim idle, metered; and set-ups of 1 to 128 records on virtual time.
// Every figure is taken in each of several runs (3 by default) and shown as
// the least, the median and the greatest.
//
//   transfer_bench [--runs N] [--jack-period FRAMES]
//   (cmake --build build --target bench)
#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "d10/memory_map.h"
#include "d10/set_file.h"
#include "host/command_line.h"
#include "memprep/memprep.h"
#include "ports/interface_state.h"
#include "ports/jack_port.h"
#include "simstack/state_file.h"
#include "support/child_process.h"
#include "synth/memory.h"

using namespace midi;
using namespace host;
using namespace ports;
using namespace synth;
using namespace simstack;
using namespace memprep;
using namespace d10sim;
using namespace support;

namespace {

const std::string BINARY_DIR = D10_BINARY_DIR;
constexpr double RUN_TIMEOUT_S = 600;
constexpr double WIRE_TARGET = 1.05;  // transfer time over wire limit
// memcomp and memread wait for each answer before the next request: one
// turn of the cable and the interface for every 256 bytes.
constexpr double READBACK_WIRE_TARGET = 1.10;
// The runs in the order of one_round; memcomp and memread are the read-back
// tools, and memload (the sixth), whose requests each follow a DT1, is held
// to the transfers' target.
constexpr std::size_t SETUP = 1, COMPARE = 3, READ = 4;
double wire_target(std::size_t run) {
    return run == COMPARE || run == READ ? READBACK_WIRE_TARGET : WIRE_TARGET;
}
constexpr double CPU_TARGET = 0.01;  // processor time over wall time
// Waiting for a synthesizer that does not answer, and d10sim connected and
// idle: processor time over wall time.
constexpr double IDLE_TARGET = 0.002;
constexpr double SIMULATOR_IDLE_TARGET = 0.005;
// Virtual time: the whole backup, set-up and restore at least this many
// times MIDI speed.
constexpr double VIRTUAL_TARGET = 1000;
constexpr double IDLE_WINDOW_S = 4;
constexpr int PATCHES = 128;
// The bench's JACK server: jackd's dummy driver at 48 kHz, 256 frames a
// period unless --jack-period says otherwise.
constexpr int JACK_RATE = 48000;
constexpr int DEFAULT_JACK_PERIOD = 256;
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

// 128 patches and 64 tones (or fewer): the factory's records under names of
// their own, so that the set-up changes every record it writes.
std::string whole_set_file(int patches = PATCHES, int tones = TONES) {
    const SynthMemory factory;
    d10::SetFile set;
    set.kind = d10::SET_KIND_PATCH;
    const std::string set_name = "bench set";
    std::copy(set_name.begin(), set_name.end(), set.name.begin());
    char name[32];
    for (int patch = 0; patch < patches; ++patch) {
        d10::Bytes record;
        const std::uint32_t at = d10::record_address(d10::PATCH_MEMORY, patch);
        for (std::uint32_t i = 0; i < d10::PATCH_RECORD_BYTES; ++i)
            record.push_back(factory.read(at + i));
        std::snprintf(name, sizeof name, "Bench patch %03d ", patch + 1);
        std::copy(name, name + d10::PATCH_NAME_LENGTH, record.begin() + d10::PATCH_NAME_OFFSET);
        set.records.push_back(record);
    }
    for (int tone = 0; tone < tones; ++tone) {
        d10::Bytes record;
        const std::uint32_t at = d10::record_address(d10::TONE_MEMORY, tone);
        for (std::uint32_t i = 0; i < d10::TONE_RECORD_BYTES; ++i)
            record.push_back(factory.read(at + i));
        std::snprintf(name, sizeof name, "Bench %03d ", tone + 1);
        std::copy(name, name + d10::TONE_NAME_LENGTH, record.begin());
        set.tones.push_back(record);
    }
    const d10::Bytes file = d10::write_set_file(set);
    return std::string(file.begin(), file.end());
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
// What is being measured, as it starts and as it ends, on standard error:
// a round of real-time runs takes minutes, and the table comes at the end.
void narrate(const std::string& text) {
    std::fprintf(stderr, "transfer_bench: %s\n", text.c_str());
    std::fflush(stderr);
}

std::string trimmed(std::string name) {
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

// The JACK server of the runs over JACK (jackd on its dummy driver,
// synchronous, started by main), or empty for none.
std::string jack_server;

std::vector<std::string> environment_for(std::vector<std::string> extra, bool over_jack) {
    if (over_jack) extra.push_back("JACK_DEFAULT_SERVER=" + jack_server);
    return program_environment(extra);
}

Figures real_time(const std::string& name, const std::string& program,
                  const std::vector<std::string>& args, const std::string& keys,
                  const std::string& dir, const std::string& state,
                  const std::vector<std::string>& simulator_options, bool over_jack = false) {
    narrate("real time: " + trimmed(name) + " against d10sim " +
            (over_jack ? "as a JACK client..." : "on a pseudo-terminal..."));
    std::vector<std::string> options = {"--state", state, "--quiet", "--stats",
                                        "--no-active-sensing"};
    if (over_jack) options.insert(options.end(), {"--jack", "d10bench"});
    options.insert(options.end(), simulator_options.begin(), simulator_options.end());
    SimulatorProcess simulator(built("d10sim"), options, environment_for({}, over_jack), dir);
    if (simulator.port().empty()) give_up("d10sim printed no port: " + simulator.process().err());
    ChildProcess run(built(program), args,
                     environment_for({"MPU_PORT=" + simulator.port()}, over_jack), dir);
    run.send_input(keys);
    run.close_input();
    if (!run.wait(RUN_TIMEOUT_S)) give_up(program + " did not end");
    if (run.exit_code() != 0) give_up(program + " failed: " + run.err());
    if (!simulator.finish()) give_up("d10sim did not end");
    CableFigures cable;
    if (!simulator.figures(cable)) give_up("d10sim gave no figures: " + simulator.process().err());
    // A program that ended at once (a file of a run before it left in
    // place, a question declined) measured nothing.
    if (cable.last_us <= cable.first_us) give_up(program + " moved no byte: " + run.out());

    Figures figures;
    figures.name = name;
    figures.program_wall_s = run.wall_s();
    figures.program_cpu_s = run.cpu_s();
    figures.transfer_s = static_cast<double>(cable.last_us - cable.first_us) / 1e6;
    figures.wire_limit_s = static_cast<double>(cable.wire_limit_us) / 1e6;
    figures.bytes = cable.to_synth_bytes + cable.from_synth_bytes;
    char took[96];
    std::snprintf(took, sizeof took, "  %.2f s, %.2f s on the cable", figures.program_wall_s,
                  figures.transfer_s);
    narrate(took);
    return figures;
}

// The same program against the built-in simulator on virtual time.
Figures virtual_time(const std::string& name, const std::string& program,
                     const std::vector<std::string>& args, const std::string& keys,
                     const std::string& dir) {
    narrate("virtual time: " + trimmed(name) + " against the built-in simulator...");
    ChildProcess run(bench_program("virtual_" + program), args, program_environment({}), dir);
    run.send_input(keys);
    run.close_input();
    if (!run.wait(RUN_TIMEOUT_S)) give_up("virtual " + program + " did not end");
    const std::string& err = run.err();
    VirtualFigures line;
    if (run.exit_code() != 0 || !read_virtual_line(err, line))
        give_up("virtual " + program + " failed: " + err);
    Figures figures;
    figures.name = name;
    figures.program_wall_s = run.wall_s();
    figures.program_cpu_s = run.cpu_s();
    figures.transfer_s = static_cast<double>(line.cable.last_us - line.cable.first_us) / 1e6;
    figures.wire_limit_s = static_cast<double>(line.cable.wire_limit_us) / 1e6;
    figures.bytes = line.cable.to_synth_bytes + line.cable.from_synth_bytes;
    figures.run_s = static_cast<double>(line.run_us) / 1e6;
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

// The least, the median and the greatest of a figure over the runs.
struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};

Spread spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

std::string shown(const Spread& s, double scale, const char* format) {
    char text[96];
    char part[3][32];
    std::snprintf(part[0], sizeof part[0], format, s.min * scale);
    std::snprintf(part[1], sizeof part[1], format, s.median * scale);
    std::snprintf(part[2], sizeof part[2], format, s.max * scale);
    std::snprintf(text, sizeof text, "%s/%s/%s", part[0], part[1], part[2]);
    return text;
}

// Processor time and wake-ups of a running process so far, from /proc: of
// all its threads (a program over JACK has the server's callbacks and the
// bridge beside its own).
struct ProcessMeter {
    std::uint64_t cpu_ns = 0;
    long switches = 0;
};

ProcessMeter process_meter(pid_t pid) {
    namespace fs = std::filesystem;
    ProcessMeter meter;
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        std::uint64_t cpu_ns = 0;
        if (schedstat >> cpu_ns) meter.cpu_ns += cpu_ns;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                meter.switches += std::atol(line.c_str() + line.find(':') + 1);
    }
    return meter;
}

struct IdleFigures {
    double cpu = 0;  // processor time over wall time
    double wakes_per_s = 0;
};

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A program that waits for a synthesizer which stays silent (d10sim with
// active sensing on, as a D-10 sends it), metered from `after_s` into its
// run for IDLE_WINDOW_S, then ended with Ctrl-C; with `simulator`, d10sim
// is metered in the same window.
IdleFigures idle(const std::string& program, const std::vector<std::string>& args,
                 const std::string& keys, const std::string& dir,
                 const std::vector<std::string>& settings, double after_s,
                 IdleFigures* simulator_figures = nullptr, bool over_jack = false) {
    std::vector<std::string> options = {"--state", dir + "/idle.state", "--quiet"};
    if (over_jack) options.insert(options.end(), {"--jack", "d10bench"});
    options.insert(options.end(), settings.begin(), settings.end());
    SimulatorProcess simulator(built("d10sim"), options, environment_for({}, over_jack), dir);
    if (simulator.port().empty()) give_up("d10sim printed no port: " + simulator.process().err());
    ChildProcess run(built(program), args,
                     environment_for({"MPU_PORT=" + simulator.port()}, over_jack), dir);
    run.send_input(keys);
    std::this_thread::sleep_for(std::chrono::duration<double>(after_s));
    const ProcessMeter start = process_meter(run.pid());
    const ProcessMeter simulator_start = process_meter(simulator.process().pid());
    const double start_s = now_s();
    std::this_thread::sleep_for(std::chrono::duration<double>(IDLE_WINDOW_S));
    const ProcessMeter end = process_meter(run.pid());
    const ProcessMeter simulator_end = process_meter(simulator.process().pid());
    const double wall_s = now_s() - start_s;
    run.signal(SIGINT);
    if (!run.wait(10) || run.exit_code() != 130)
        give_up(program + " did not wait for the synthesizer: " + run.err());
    if (!simulator.finish()) give_up("d10sim did not end");
    const auto figures = [wall_s](const ProcessMeter& from, const ProcessMeter& to) {
        return IdleFigures{static_cast<double>(to.cpu_ns - from.cpu_ns) / 1e9 / wall_s,
                           static_cast<double>(to.switches - from.switches) / wall_s};
    };
    if (simulator_figures != nullptr) *simulator_figures = figures(simulator_start, simulator_end);
    return figures(start, end);
}

struct Round {
    std::vector<Figures> live;
    std::vector<Figures> jack;  // backup, set-up, restore, memcomp, memread over JACK
    IdleFigures jack_idle{};    // memgrab waiting for the dump over JACK
    std::vector<Figures> simulated;
    std::vector<IdleFigures> idle;  // memgrab, memput, memprep, d10sim
};

Round one_round(const std::string& dir, const std::string& set_path) {
    Round round;
    // One synthesizer for the backup; a second one gets the set-up and then
    // the backup put back, which must leave it as the first one is.
    std::vector<Figures>& live = round.live;
    for (const char* state : {"/first.state", "/second.state"}) std::remove((dir + state).c_str());
    std::remove((dir + "/BACKUP.INT").c_str());
    std::remove((dir + "/READ.INT").c_str());
    live.push_back(real_time("backup   (memgrab)", "memgrab", {"backup"}, "", dir,
                             dir + "/first.state", {"--dump-after", "1"}));
    live.push_back(real_time("set-up   (memprep)", "memprep", {set_path, "g"}, "", dir,
                             dir + "/second.state", {}));
    const SynthMemory set_up = state_memory(dir + "/second.state");
    const std::string set = read_file(set_path);
    for (int patch = 0; patch < PATCHES; ++patch)
        for (std::uint32_t i = 0; i < d10::PATCH_RECORD_BYTES; ++i)
            if (set_up.read(d10::PATCH_MEMORY.start + patch * d10::PATCH_RECORD_BYTES + i) !=
                static_cast<std::uint8_t>(
                    set[d10::set_records_offset(PATCHES) + patch * d10::PATCH_RECORD_BYTES + i]))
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
    // The backup written by DT1, record by record and verified, into a
    // synthesizer whose every record differs from it.
    SynthMemory other = state_memory(dir + "/first.state");
    for (const d10::Area& area : d10::d10_memory_areas)
        for (std::uint32_t at = area.start; at < area.end(); ++at)
            other.write(at, static_cast<std::uint8_t>((other.read(at) + 1) & 0x7F));
    std::string error;
    if (!save_sim_state(dir + "/third.state", other, InterfaceState{false, true}, error))
        give_up(error);
    live.push_back(real_time("load     (memload)", "memload", {"BACKUP.INT"}, "", dir,
                             dir + "/third.state", {}));
    const SynthMemory loaded = state_memory(dir + "/third.state");
    const SynthMemory backed_up = state_memory(dir + "/first.state");
    for (const d10::DumpRun& run : d10::handshake_dump_runs)
        for (std::uint32_t at = run.start; at < run.end(); ++at) {
            const d10::Area* area = d10::find_area(at);
            if ((at - area->start) % area->stride < area->record_bytes &&
                loaded.read(at) != backed_up.read(at))
                give_up("memload did not write " + std::string(area->name));
        }

    // The same transfers through a real JACK server, each against a
    // synthesizer in the same state as above.
    if (!jack_server.empty()) {
        std::vector<Figures>& jack = round.jack;
        for (const char* file :
             {"/jack-first.state", "/jack-second.state", "/JBACKUP.INT", "/JREAD.INT"})
            std::remove((dir + file).c_str());
        jack.push_back(real_time("backup   (memgrab)", "memgrab", {"jbackup"}, "", dir,
                                 dir + "/jack-first.state", {"--dump-after", "1"}, true));
        jack.push_back(real_time("set-up   (memprep)", "memprep", {set_path, "g"}, "", dir,
                                 dir + "/jack-second.state", {}, true));
        jack.push_back(real_time("restore  (memput) ", "memput", {"jbackup"}, " ", dir,
                                 dir + "/jack-second.state", {}, true));
        if (state_memory(dir + "/jack-second.state") != state_memory(dir + "/jack-first.state"))
            give_up("the restore over JACK did not bring the first synthesizer's memory back");
        jack.push_back(real_time("compare  (memcomp)", "memcomp", {"JBACKUP.INT"}, "", dir,
                                 dir + "/jack-second.state", {}, true));
        jack.push_back(real_time("read     (memread)", "memread", {"jread"}, "", dir,
                                 dir + "/jack-second.state", {}, true));
        if (read_file(dir + "/JREAD.INT") != read_file(dir + "/JBACKUP.INT"))
            give_up("memread's file over JACK is not memgrab's");
        std::remove((dir + "/JIDLE.INT").c_str());
        round.jack_idle = idle("memgrab", {"jidle"}, "", dir, {}, 1.0, nullptr, true);
    }

    std::vector<Figures>& simulated = round.simulated;
    std::remove((dir + "/VBACKUP.INT").c_str());
    std::remove((dir + "/VREAD.INT").c_str());
    simulated.push_back(virtual_time("backup   (memgrab)", "memgrab", {"vbackup"}, "", dir));
    simulated.push_back(virtual_time("set-up   (memprep)", "memprep", {set_path, "g"}, "", dir));
    simulated.push_back(virtual_time("restore  (memput) ", "memput", {"backup"}, " ", dir));
    simulated.push_back(virtual_time("compare  (memcomp)", "memcomp", {"BACKUP.INT"}, "", dir));
    simulated.push_back(virtual_time("read     (memread)", "memread", {"vread"}, "", dir));
    simulated.push_back(virtual_time("load     (memload)", "memload", {"BACKUP.INT"}, "", dir));

    // Waiting: memgrab for the dump to be started on the panel, memput for
    // the reply to its first message, memprep for the answer to its first
    // read-back (its ten tries, about 2.5 s).
    IdleFigures simulator;
    narrate("waiting: the programs and d10sim metered while nothing answers...");
    std::remove((dir + "/IDLE.INT").c_str());
    round.idle.push_back(idle("memgrab", {"idle"}, "", dir, {}, 1.0, &simulator));
    round.idle.push_back(idle("memput", {"backup"}, " ", dir, {"--settings", "load_silent"}, 1.0));
    round.idle.push_back(
        idle("memprep", {set_path, "g"}, "", dir, {"--settings", "answer_silent"}, 0.3));
    round.idle.push_back(simulator);
    return round;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    // --runs N is the bench's own; the standard options see the rest.
    int rounds = 3;
    int jack_period = DEFAULT_JACK_PERIOD;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--jack-period") == 0 && i + 1 < argc)
            jack_period = std::atoi(argv[++i]);
        else
            argv[kept++] = argv[i];
    }
    argv[kept] = nullptr;
    argc = take_standard_options(
        "transfer_bench", kept, argv,
        "Usage: transfer_bench [--runs N] [--jack-period FRAMES]\n"
        "Runs a full backup, a set-up of 128 patches and 64 tones, a full restore, a\n"
        "memcomp, a memread and a memload against d10sim in real time, then on virtual time, and "
        "prints each run's wall\n"
        "time against the MIDI wire limit and its processor time; then meters the\n"
        "programs and d10sim while they wait, and times set-ups of 1 to 128 patches\n"
        "(cmake --build build --target bench runs it).\n"
        "\n"
        "  --runs N     make N runs of everything (default 3) and show each figure\n"
        "               as least/median/greatest\n"
        "  --jack-period FRAMES\n"
        "               the period of the bench's JACK server, at 48 kHz (default 256)\n"
        "  -h, --help   show this help\n"
        "  --version    show the version\n");
    if (argc != 1 || rounds < 1 || jack_period < 16 || jack_period > 8192) {
        std::fputs(
            "transfer_bench takes only --runs N and --jack-period FRAMES (16 to 8192; "
            "transfer_bench --help)\n",
            stderr);
        return 1;
    }
    std::string pattern = (fs::temp_directory_path() / "d10bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) give_up("no temporary directory");
    const std::string dir = pattern;
    const std::string set_path = dir + "/whole.ptc";
    write_file(set_path, whole_set_file());

    std::printf("Machine: %s\n", machine().c_str());
    std::printf("Figures: least/median/greatest of %d runs\n\n", rounds);
    std::fflush(stdout);
    // A JACK server of the bench's own for the runs over JACK, where jackd
    // is installed.
    std::unique_ptr<ChildProcess> jackd;
    if (access("/usr/bin/jackd", X_OK) == 0) {
        const std::string name = "d10bench-" + std::to_string(getpid());
        setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
        jackd = std::make_unique<ChildProcess>(
            "/usr/bin/jackd",
            std::vector<std::string>{"-S", "-r", "-d", "dummy", "-r", std::to_string(JACK_RATE),
                                     "-p", std::to_string(jack_period)},
            program_environment({"JACK_DEFAULT_SERVER=" + name}));
        std::vector<ports::JackPortEntry> ports;
        std::string error;
        for (int tries = 0; tries < 200 && jack_server.empty(); ++tries) {
            if (ports::list_jack_ports(ports, error))
                jack_server = name;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (jack_server.empty()) narrate("jackd did not start: no runs over JACK");
    } else {
        narrate("no jackd (package jackd2): no runs over JACK");
    }
    std::vector<Round> all;
    for (int round = 0; round < rounds; ++round) {
        narrate("run " + std::to_string(round + 1) + " of " + std::to_string(rounds));
        all.push_back(one_round(dir, set_path));
    }

    const std::size_t programs = all[0].live.size();
    const auto over_rounds = [&](const std::function<double(const Round&)>& figure) {
        std::vector<double> values;
        for (const Round& round : all) values.push_back(figure(round));
        return spread(values);
    };

    std::printf("Real time: d10sim on a pseudo-terminal, 320 us a byte\n");
    std::printf("  %-19s %8s %9s %10s %23s %20s\n", "", "program", "transfer", "wire limit",
                "ratio", "cpu/wall %");
    // memprep pauses after each patch record's DT1 and again after its
    // read-back, by design; no cable time is spent then. Its limit counts
    // them: a set-up cannot be faster than its designed pauses allow.
    const double pauses_s = 2.0 * PATCHES * SHORT_DELAY_US / 1e6;
    const auto limit_of = [pauses_s](std::size_t run, const Figures& f) {
        return f.wire_limit_s + (run == SETUP ? pauses_s : 0);
    };
    for (std::size_t i = 0; i < programs; ++i) {
        const Figures& f = all[0].live[i];
        const Spread ratio = over_rounds([i, &limit_of](const Round& r) {
            return r.live[i].transfer_s / limit_of(i, r.live[i]);
        });
        const Spread cpu = over_rounds(
            [i](const Round& r) { return r.live[i].program_cpu_s / r.live[i].program_wall_s; });
        const double target = wire_target(i);
        std::printf("  %-19s %7.2fs %8.2fs %9.2fs %23s %20s   %s / %s\n", f.name.c_str(),
                    f.program_wall_s, f.transfer_s, limit_of(i, f), shown(ratio, 1, "%.4f").c_str(),
                    shown(cpu, 100, "%.2f").c_str(), verdict(ratio.max <= target),
                    verdict(cpu.max < CPU_TARGET));
    }
    const Spread bare = over_rounds(
        [](const Round& r) { return r.live[SETUP].transfer_s / r.live[SETUP].wire_limit_s; });
    std::printf(
        "  set-up: its limit counts memprep's own pauses, 2 x %.0f ms for each of its %d\n"
        "  patch records, %.2f s; over the wire limit alone its ratio is %s\n",
        SHORT_DELAY_US / 1e3, PATCHES, pauses_s, shown(bare, 1, "%.4f").c_str());
    std::printf(
        "  (program: the program's whole run; transfer: first to last byte on the cable;\n"
        "   wire limit: every byte both ways x 320 us plus the synthesizer's own delays;\n"
        "   targets: ratio at most %.2f (memcomp, memread: %.2f), cpu/wall under %.0f%%)\n\n",
        WIRE_TARGET, READBACK_WIRE_TARGET, 100 * CPU_TARGET);

    if (!jack_server.empty()) {
        std::printf(
            "Real time over JACK: jackd -S on its dummy driver, d10sim a JACK client,\n"
            "  a period of %d frames at %d Hz, %.1f ms%s\n",
            jack_period, JACK_RATE, 1000.0 * jack_period / JACK_RATE,
            jack_period == DEFAULT_JACK_PERIOD
                ? " (between a desktop's 1024 and a\n  studio's 64: see docs/hardware.md)"
                : "");
        std::printf("  %-19s %8s %9s %10s %23s %20s\n", "", "program", "transfer", "wire limit",
                    "ratio", "cpu/wall %");
        for (std::size_t i = 0; i < all[0].jack.size(); ++i) {
            const Figures& f = all[0].jack[i];
            const Spread ratio = over_rounds([i, &limit_of](const Round& r) {
                return r.jack[i].transfer_s / limit_of(i, r.jack[i]);
            });
            const Spread cpu = over_rounds(
                [i](const Round& r) { return r.jack[i].program_cpu_s / r.jack[i].program_wall_s; });
            std::printf("  %-19s %7.2fs %8.2fs %9.2fs %23s %20s   %s / %s\n", f.name.c_str(),
                        f.program_wall_s, f.transfer_s, limit_of(i, f),
                        shown(ratio, 1, "%.4f").c_str(), shown(cpu, 100, "%.2f").c_str(),
                        verdict(ratio.max <= wire_target(i)), verdict(cpu.max < CPU_TARGET));
        }
        const Spread cpu = over_rounds([](const Round& r) { return r.jack_idle.cpu; });
        const Spread wakes = over_rounds([](const Round& r) { return r.jack_idle.wakes_per_s; });
        std::printf("  memgrab waiting for the dump: cpu %s %%  wake-ups %s /s   %s\n",
                    shown(cpu, 100, "%.3f").c_str(), shown(wakes, 1, "%.0f").c_str(),
                    verdict(cpu.max < IDLE_TARGET));
        std::printf(
            "  (the same targets as on the pseudo-terminal; every message waits for the\n"
            "   next period at each end, and the program's two JACK clients run every\n"
            "   period, during a transfer and while it waits)\n\n");
    }

    std::printf("Real time, waiting: d10sim silent but for its active sensing\n");
    const char* const waiting[] = {"memgrab for the dump", "memput for a reply",
                                   "memprep for an answer", "d10sim, connected"};
    for (std::size_t i = 0; i < 4; ++i) {
        const Spread cpu = over_rounds([i](const Round& r) { return r.idle[i].cpu; });
        const Spread wakes = over_rounds([i](const Round& r) { return r.idle[i].wakes_per_s; });
        const double target = i < 3 ? IDLE_TARGET : SIMULATOR_IDLE_TARGET;
        std::printf("  %-22s cpu %s %%  wake-ups %s /s   %s\n", waiting[i],
                    shown(cpu, 100, "%.3f").c_str(), shown(wakes, 1, "%.0f").c_str(),
                    verdict(cpu.max < target));
    }
    std::printf("  (targets: under %.1f%% of a processor, d10sim under %.1f%%)\n\n",
                100 * IDLE_TARGET, 100 * SIMULATOR_IDLE_TARGET);

    std::printf("Virtual time: the built-in simulator\n");
    std::printf("  %-19s %10s %10s %10s %8s %22s %18s\n", "", "MIDI time", "transfer", "wire limit",
                "ratio", "wall ms", "speed-up");
    for (std::size_t i = 0; i < programs; ++i) {
        const Figures& f = all[0].simulated[i];
        const Spread wall =
            over_rounds([i](const Round& r) { return r.simulated[i].program_wall_s; });
        const Spread speed_up = over_rounds(
            [i](const Round& r) { return r.simulated[i].run_s / r.simulated[i].program_wall_s; });
        std::printf("  %-19s %9.2fs %9.2fs %9.2fs %8.4f %22s %18s", f.name.c_str(), f.run_s,
                    f.transfer_s, f.wire_limit_s, f.transfer_s / f.wire_limit_s,
                    shown(wall, 1000, "%.1f").c_str(), shown(speed_up, 1, "%.0f").c_str());
        // The tools each on their own, judged by their fastest run (other
        // work on the machine only ever adds wall time); the three
        // programs together below.
        if (i >= COMPARE) std::printf("   %s", verdict(speed_up.max >= VIRTUAL_TARGET));
        std::printf("\n");
        if (f.bytes != all[0].live[i].bytes)
            std::printf("  (%s: %llu bytes crossed here, %llu in real time)\n", f.name.c_str(),
                        static_cast<unsigned long long>(f.bytes),
                        static_cast<unsigned long long>(all[0].live[i].bytes));
    }
    // The three programs of the main job together.
    const auto main_job = [](const Round& r, bool midi) {
        double total = 0;
        for (std::size_t i = 0; i < 3; ++i)
            total += midi ? r.simulated[i].run_s : r.simulated[i].program_wall_s;
        return total;
    };
    const Spread job_wall = over_rounds([&](const Round& r) { return main_job(r, false); });
    const Spread job_speed_up =
        over_rounds([&](const Round& r) { return main_job(r, true) / main_job(r, false); });
    std::printf("  backup + set-up + restore: %.2f s of MIDI time in %s ms, %s x   %s\n",
                main_job(all[0], true), shown(job_wall, 1000, "%.1f").c_str(),
                shown(job_speed_up, 1, "%.0f").c_str(),
                verdict(job_speed_up.min >= VIRTUAL_TARGET));
    std::printf(
        "  (MIDI time: the program's whole run on the virtual clock; speed-up: MIDI\n"
        "   time over wall time, each program's start and end included; target: the\n"
        "   three together in each run, and memcomp, memread and memload each in\n"
        "   their fastest run, at least %.0f x)\n\n",
        VIRTUAL_TARGET);

    // Set-ups of 1 to 128 patches, one tone each: the time each patch adds
    // to the set-up of one, which holds the program's start and end.
    std::printf("Virtual time: set-ups of n patch records\n");
    double one_patch_s = 0;
    for (int patches : {1, 8, 32, 128}) {
        const std::string path = dir + "/part.ptc";
        write_file(path, whole_set_file(patches, 1));
        std::vector<double> walls;
        double run_s = 0;
        for (int round = 0; round < rounds; ++round) {
            const Figures f = virtual_time("set-up", "memprep", {path, "g"}, "", dir);
            walls.push_back(f.program_wall_s);
            run_s = f.run_s;
        }
        const Spread wall = spread(walls);
        if (patches == 1) one_patch_s = wall.median;
        std::printf("  %3d patches: %6.2f s of MIDI time in %s ms", patches, run_s,
                    shown(wall, 1000, "%.1f").c_str());
        if (patches > 1)
            std::printf(", %.3f ms for each patch more (median)",
                        (wall.median - one_patch_s) * 1000 / (patches - 1));
        std::printf("\n");
    }
    fs::remove_all(dir);
    if (jackd) {
        jackd->signal(SIGTERM);
        jackd->wait(10);
    }
    return 0;
}
