#include "soak/soak.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include "host/catalog.h"
#include "host/console.h"
#include "memcomp/memcomp.h"
#include "midi/machine.h"
#include "ports/midi_link.h"
#include "ports/mpu401.h"
#include "simstack/stack.h"
#include "simstack/state_file.h"
#include "synth/settings.h"
#include "synth/synth.h"

namespace soak {

using namespace midi;
using namespace host;
using namespace ports;
using namespace synth;
using namespace simstack;
using namespace memcomp;

namespace {

// The child's exit codes for the ends the watchdog sees.
constexpr int EXIT_WAITING = 70;
constexpr int EXIT_HUNG = 71;
constexpr int EXIT_SETUP_FAILED = 72;

// Virtual time: a dump that has stopped is over for good, and no job takes
// anything like half an hour of MIDI time.
constexpr std::uint64_t WAIT_AFTER_DUMP_US = 15'000'000;
constexpr std::uint64_t RUN_LIMIT_US = 1'800'000'000;

// From 0.1 % to 2 %, and two lower rates at which a restore still succeeds
// now and then, so that its check has results to look at.
const double DEFAULT_RATES[] = {0.0001, 0.0005, 0.001, 0.002, 0.005, 0.01, 0.02};
// Seeds a rate: as many as take the time that 40 took while the simulator
// counted every status read on its own.
constexpr int DEFAULT_RUNS = 400;
constexpr std::size_t BLIND_EXAMPLES = 3;

// The simulator's settings for a rate: every byte on either direction of
// the cable meets a fault at that rate, lost, changed, doubled or preceded
// by an inserted byte alike. The same text given in MPU_SIM repeats the run
// with the programs themselves.
std::string noise_settings(double rate, int seed) {
    char text[400];
    const double each = rate / 4;
    std::snprintf(
        text, sizeof text,
        "to_synth_loss=%g,to_synth_change=%g,to_synth_duplicate=%g,to_synth_insert=%g,"
        "from_synth_loss=%g,from_synth_change=%g,from_synth_duplicate=%g,from_synth_insert=%g,"
        "noise_seed=%d",
        each, each, each, each, each, each, each, each, seed);
    return text;
}

// Ends the child when the program waits beyond any purpose: memgrab once
// the synthesizer has stopped its dump (it waits without end, as it
// should), anything after half an hour of MIDI time (a hang). It also logs
// the direction to the synthesizer: a second cable with the same noise,
// given the same bytes at the same times, makes the same faults, so what
// comes out of it is what reached the synthesizer.
class Watchdog : public MidiLink {
  public:
    Watchdog(SimLink& link, Synth& synth, const WireNoise& to_synth_noise)
        : link_(link), synth_(synth), shadow_(to_synth_noise) {}
    void port_access(bool idle_poll, bool in_message) override {
        link_.port_access(idle_poll, in_message);
        watch();
    }
    // Its own time limits end a run of quiet accesses where watch() would
    // end the program.
    std::uint64_t quiet_accesses(bool idle_poll, bool in_message, std::uint64_t most) override {
        std::uint64_t limit_us = RUN_LIMIT_US;
        if (dumped_ && !job_done_ && !synth_.dump_running())
            limit_us = std::min(limit_us, dump_seen_us_ + WAIT_AFTER_DUMP_US);
        const std::uint64_t now_us = link_.now_us();
        const std::uint64_t own = limit_us > now_us ? (limit_us - now_us) / PORT_ACCESS_US : 0;
        const std::uint64_t quiet =
            link_.quiet_accesses(idle_poll, in_message, std::min(most, own));
        watch();
        return quiet;
    }
    bool can_send() override { return link_.can_send(); }
    void send(std::uint8_t byte) override {
        sent.push_back(byte);
        shadow_.send(byte, link_.now_us());
        link_.send(byte);
    }
    bool receive(std::uint8_t& byte) override { return link_.receive(byte); }
    void pause_us(std::uint32_t duration_us) override {
        link_.pause_us(duration_us);
        watch();
    }

    Bytes sent;
    Bytes arrived() {
        Bytes bytes;
        std::uint8_t byte;
        while (shadow_.receive(UINT64_MAX, byte)) bytes.push_back(byte);
        return bytes;
    }

    // The program has ended; memcomp's read-back follows, and no dump is
    // awaited any more.
    void job_done() { job_done_ = true; }

  private:
    void watch() {
        const std::uint64_t now_us = link_.now_us();
        if (synth_.dump_running()) {
            dumped_ = true;
            dump_seen_us_ = now_us;
        } else if (dumped_ && !job_done_ && now_us - dump_seen_us_ > WAIT_AFTER_DUMP_US) {
            std::fflush(stdout);
            _exit(EXIT_WAITING);
        }
        if (now_us > RUN_LIMIT_US) {
            std::fflush(stdout);
            _exit(EXIT_HUNG);
        }
    }

    SimLink& link_;
    Synth& synth_;
    Wire shadow_;
    bool dumped_ = false;
    bool job_done_ = false;
    std::uint64_t dump_seen_us_ = 0;
};

[[noreturn]] void run_child(const SoakJob& job, const std::string& settings_text, int seed,
                            const std::string& dir) {
    const int screen = open((dir + "/screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errors = open((dir + "/errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int keys = open("/dev/null", O_RDONLY);
    if (screen < 0 || errors < 0 || keys < 0 || chdir(dir.c_str()) != 0) _exit(EXIT_SETUP_FAILED);
    dup2(screen, 1);
    dup2(errors, 2);
    dup2(keys, 0);
    set_console_encoding(ConsoleEncoding::UTF8);
    // A run is judged by its designed screen, whatever the locale asks for.
    set_console_catalog({});

    SynthSettings settings;
    std::string error;
    if (!parse_synth_settings(settings_text, settings, error)) _exit(EXIT_SETUP_FAILED);
    SimulatedStack stack(settings, job.dump_panel, PREPARED_INTERFACE, [](SimulatedStack& s) {
        return std::make_unique<Watchdog>(s.link, s.synth, s.settings.to_synth_noise);
    });
    stack.synth.memory() = job.prepare(dir, seed);
    Watchdog& watchdog = stack.tap_as<Watchdog>();
    set_machine_services(&stack.mpu);

    std::vector<std::string> words = {job.program};
    for (const std::string& word : job.arguments(seed)) words.push_back(word);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int code = job.main(static_cast<int>(words.size()), argv.data());
    std::fflush(stdout);
    if (!save_sim_state(dir + "/after.state", stack.synth.memory(), stack.mpu.state(), error))
        _exit(EXIT_SETUP_FAILED);
    write_bytes(dir + "/to_synth_sent", watchdog.sent);
    write_bytes(dir + "/to_synth_arrived", watchdog.arrived());

    // memcomp over the same noisy cable, as a user proves a backup or a
    // restore; its screen and exit code go beside the program's.
    if (job.compared_file != nullptr && access(job.compared_file, F_OK) == 0) {
        watchdog.job_done();
        const int compare_screen =
            open((dir + "/compare_screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (compare_screen < 0) _exit(EXIT_SETUP_FAILED);
        dup2(compare_screen, 1);
        dup2(compare_screen, 2);
        std::string file = job.compared_file;
        char program[] = "memcomp";
        char* compare_argv[] = {program, file.data(), nullptr};
        const int compare_code = memcomp::memcomp_main(2, compare_argv);
        std::fflush(stdout);
        write_bytes(dir + "/compare_code", Bytes{static_cast<std::uint8_t>(compare_code)});
    }
    _exit(code);
}

SoakRun finished_run(int status, const std::string& dir) {
    SoakRun run;
    run.dir = dir;
    if (WIFEXITED(status)) {
        run.exit_code = WEXITSTATUS(status);
        run.end = run.exit_code == EXIT_WAITING ? SoakRun::End::waiting
                  : run.exit_code == EXIT_HUNG  ? SoakRun::End::hung
                                                : SoakRun::End::exited;
    }
    const Bytes screen = read_bytes(dir + "/screen");
    run.screen.assign(screen.begin(), screen.end());
    const Bytes errors = read_bytes(dir + "/errors");
    run.errors.assign(errors.begin(), errors.end());
    run.to_synth_sent = read_bytes(dir + "/to_synth_sent");
    run.to_synth_arrived = read_bytes(dir + "/to_synth_arrived");
    const Bytes compare_code = read_bytes(dir + "/compare_code");
    if (compare_code.size() == 1) run.compare_code = compare_code[0];
    const Bytes compare_screen = read_bytes(dir + "/compare_screen");
    run.compare_screen.assign(compare_screen.begin(), compare_screen.end());
    InterfaceState interface;
    std::string error;
    if (run.end == SoakRun::End::exited &&
        !load_sim_state(dir + "/after.state", run.memory, interface, error))
        run.end = SoakRun::End::crashed;
    return run;
}

struct Row {
    int runs = 0;
    std::map<Verdict, int> verdicts;
    int after_blind_damage = 0;
    // memcomp after the runs that reported success.
    int confirmed = 0;       // an exact result found equal
    int caught = 0;          // a wrong result found different
    int refused = 0;         // a wrong backup refused as a damaged file
    int beyond_compare = 0;  // a wrong result in bytes memcomp does not compare, found equal
    int not_read = 0;        // memcomp could not read everything over the cable
    int missed = 0;          // a wrong result in compared bytes found equal
    int false_alarms = 0;    // an exact result found different
};

// What memcomp said after a run that reported success, and what that came
// to; `why` gets the reason for a miss or a false alarm.
void judge_compare(const SoakJob& job, const SoakRun& run, Verdict verdict, Row& row,
                   std::string& why) {
    const bool different = run.compare_code == 1 && contains(run.compare_screen, "\nDifferent: ");
    const bool equal = run.compare_code == 0 && contains(run.compare_screen, "\nEqual: ");
    const bool unread =
        run.compare_code == 1 && !different && contains(run.compare_screen, "could not be read.\n");
    const bool refused =
        run.compare_code == 1 && contains(run.compare_screen, "; nothing compared\n");
    if (refused && verdict == Verdict::silent_corruption) {
        ++row.refused;
    } else if (unread) {
        ++row.not_read;
    } else if (verdict == Verdict::success && equal) {
        ++row.confirmed;
    } else if (verdict == Verdict::silent_corruption && different) {
        ++row.caught;
    } else if (verdict == Verdict::silent_corruption && equal && !job.record_damage(run)) {
        ++row.beyond_compare;
    } else if (verdict == Verdict::silent_corruption && equal) {
        ++row.missed;
        why = "memcomp found equal what is wrong";
    } else {
        ++row.false_alarms;
        why = "memcomp exit code " + std::to_string(run.compare_code) + " after " +
              (verdict == Verdict::success ? "an exact result: " : "a wrong result: ") +
              run.compare_screen.substr(
                  run.compare_screen.size() > 300 ? run.compare_screen.size() - 300 : 0);
    }
}

const char* verdict_name(Verdict verdict) {
    switch (verdict) {
        case Verdict::success:
            return "success";
        case Verdict::failure_reported:
            return "failure reported";
        case Verdict::left_waiting:
            return "left waiting";
        case Verdict::silent_corruption:
            return "SILENT CORRUPTION";
        case Verdict::unexplained:
            return "UNEXPLAINED";
    }
    return "?";
}

}  // namespace

SynthMemory scrambled_memory() {
    SynthMemory memory;
    for (const d10::Area& area : d10::d10_memory_areas)
        for (std::uint32_t a = area.start; a < area.end(); ++a)
            memory.write(a, static_cast<std::uint8_t>((memory.read(a) + 1 + a % 5) % 128));
    return memory;
}

Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

bool contains(const std::string& screen, const char* text) {
    return screen.find(text) != std::string::npos;
}

Verdict unexplained(const SoakRun& run, std::string& why) {
    why = "exit code " + std::to_string(run.exit_code) +
          " after: " + run.screen.substr(run.screen.size() > 300 ? run.screen.size() - 300 : 0);
    return Verdict::unexplained;
}

int soak_main(int argc, char** argv, const SoakJob& job) {
    // The checks read the programs' lines in the tools' own language:
    // whatever the locale of the shell that starts the soak, the programs
    // speak as they do in CI.
    unsetenv("LANGUAGE");
    setenv("LC_ALL", "C", 1);
    const std::string name =
        std::string("soak_") + (job.name == std::string("set-up") ? "setup" : job.name);
    const std::string help =
        "Usage: " + name +
        " [--runs N] [--parallel N] [--rates R,R,...] [--keep] [--expect-success]\n"
        "Runs " +
        job.program +
        " against the simulated D-10 over a noisy cable, N runs at each\n"
        "fault rate, and checks every run that reports success to be exact.\n"
        "\n"
        "  --runs N          runs at each rate\n"
        "  --parallel N      runs at a time (default: the processors)\n"
        "  --rates R,...     the fault rates, as fractions (0.001 = 0.1 %)\n"
        "  --keep            keep the runs' directories\n"
        "  --expect-success  exit code 1 unless every run succeeds\n"
        "  -h, --help        show this help\n"
        "  --version         show the version\n"
        "\n";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(help.c_str(), stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("%s %s\n", name.c_str(), D10_VERSION);
            return 0;
        }
    }
    int runs = DEFAULT_RUNS;
    bool keep = false;
    bool expect_success = false;
    int parallel = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    std::vector<double> rates(std::begin(DEFAULT_RATES), std::end(DEFAULT_RATES));
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (arg == "--parallel" && i + 1 < argc) {
            parallel = std::atoi(argv[++i]);
        } else if (arg == "--keep") {
            keep = true;
        } else if (arg == "--expect-success") {
            expect_success = true;
        } else if (arg == "--rates" && i + 1 < argc) {
            rates.clear();
            std::stringstream list(argv[++i]);
            for (std::string item; std::getline(list, item, ',');)
                rates.push_back(std::atof(item.c_str()));
        } else {
            std::fprintf(stderr, "%s: unknown option or missing value \"%s\" (%s --help)\n",
                         name.c_str(), arg.c_str(), name.c_str());
            return 1;
        }
    }
    if (runs < 1 || parallel < 1 || rates.empty()) return 1;

    char pattern[] = "/tmp/d10soak.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 2;
    const std::string root = pattern;

    struct Pending {
        std::size_t rate;
        int seed;
        std::string settings;
        std::string dir;
    };
    std::vector<Pending> queue;
    for (std::size_t r = 0; r < rates.size(); ++r)
        for (int seed = 1; seed <= runs; ++seed)
            queue.push_back({r, seed, noise_settings(rates[r], static_cast<int>(r) * 1000 + seed),
                             root + "/" + std::to_string(r) + "-" + std::to_string(seed)});

    std::vector<Row> rows(rates.size());
    std::vector<std::string> notes;
    std::vector<std::string> blind_notes;
    std::map<pid_t, Pending> running;
    std::size_t next = 0;
    while (next < queue.size() || !running.empty()) {
        while (next < queue.size() && static_cast<int>(running.size()) < parallel) {
            const Pending& pending = queue[next++];
            std::filesystem::create_directories(pending.dir);
            std::fflush(stdout);
            const pid_t pid = fork();
            if (pid < 0) return 2;
            if (pid == 0) run_child(job, pending.settings, pending.seed, pending.dir);
            running[pid] = pending;
        }
        int status = 0;
        const pid_t pid = wait(&status);
        if (pid < 0) return 2;
        const Pending pending = running.at(pid);
        running.erase(pid);

        const SoakRun run = finished_run(status, pending.dir);
        bool keep_run = false;
        std::string why;
        Verdict verdict = Verdict::unexplained;
        if (run.end == SoakRun::End::exited || run.end == SoakRun::End::waiting) {
            verdict = job.judge(run, pending.seed, why);
        } else {
            why = run.end == SoakRun::End::hung ? "still running after half an hour of MIDI time"
                                                : "crashed or could not be set up";
        }
        Row& row = rows[pending.rate];
        ++row.runs;
        ++row.verdicts[verdict];
        if (job.compared_file != nullptr &&
            (verdict == Verdict::success || verdict == Verdict::silent_corruption)) {
            std::string compare_why;
            const int bad_before = row.missed + row.false_alarms;
            judge_compare(job, run, verdict, row, compare_why);
            if (row.missed + row.false_alarms > bad_before) {
                notes.push_back("memcomp: " + compare_why + "\n    MPU_SIM=" + pending.settings);
                keep_run = true;
            }
        }
        const bool blind = verdict == Verdict::silent_corruption && job.blind(run);
        if (blind) ++row.after_blind_damage;
        const std::string note = std::string(verdict_name(verdict)) +
                                 (blind ? " after blind damage: " : ": ") + why +
                                 "\n    MPU_SIM=" + pending.settings;
        if (blind)
            blind_notes.push_back(note);
        else if (verdict == Verdict::silent_corruption || verdict == Verdict::unexplained)
            notes.push_back(note);
        if (!keep && !keep_run && !blind && verdict != Verdict::silent_corruption &&
            verdict != Verdict::unexplained)
            std::filesystem::remove_all(pending.dir);
    }

    std::printf("%-8s %6s %5s %10s %17s %13s %19s %14s %12s\n", "job", "rate", "runs", "successes",
                "failures reported", "left waiting", "silent corruptions", "(blind damage)",
                "unexplained");
    int bad = 0;
    for (std::size_t r = 0; r < rates.size(); ++r) {
        std::map<Verdict, int>& v = rows[r].verdicts;
        std::printf("%-8s %5.2g%% %5d %10d %17d %13d %19d %14d %12d\n", job.name, rates[r] * 100,
                    rows[r].runs, v[Verdict::success], v[Verdict::failure_reported],
                    v[Verdict::left_waiting], v[Verdict::silent_corruption],
                    rows[r].after_blind_damage, v[Verdict::unexplained]);
        bad += v[Verdict::silent_corruption] - rows[r].after_blind_damage + v[Verdict::unexplained];
        if (expect_success) bad += rows[r].runs - v[Verdict::success];
    }
    if (job.compared_file != nullptr) {
        // memcomp after every run the program reported a success: an exact
        // result must be found equal, a wrong one different (blind damage
        // included), unless the cable kept memcomp from reading it all.
        std::printf("\n%-8s %6s %10s %7s %8s %15s %9s %7s %13s\n", "memcomp", "rate", "confirmed",
                    "caught", "refused", "beyond compare", "not read", "missed", "false alarms");
        for (std::size_t r = 0; r < rates.size(); ++r) {
            const Row& row = rows[r];
            std::printf("%-8s %5.2g%% %10d %7d %8d %15d %9d %7d %13d\n", job.name, rates[r] * 100,
                        row.confirmed, row.caught, row.refused, row.beyond_compare, row.not_read,
                        row.missed, row.false_alarms);
            bad += row.missed + row.false_alarms;
            if (expect_success) bad += row.runs - row.confirmed;
        }
    }
    for (const std::string& note : notes) std::printf("  %s\n", note.c_str());
    // Blind damage is the protocol's, and common: a few examples to repeat.
    for (std::size_t i = 0; i < blind_notes.size() && i < BLIND_EXAMPLES; ++i)
        std::printf("  %s\n", blind_notes[i].c_str());
    if (blind_notes.size() > BLIND_EXAMPLES)
        std::printf("  ... and %zu more silent corruptions after blind damage\n",
                    blind_notes.size() - BLIND_EXAMPLES);
    if (bad == 0 && !keep)
        std::filesystem::remove_all(root);
    else
        std::printf("  the runs' files are kept in %s\n", root.c_str());
    std::fflush(stdout);
    return bad == 0 ? 0 : 1;
}

}  // namespace soak
