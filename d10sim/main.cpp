// d10sim: the simulated D-10 as a program of its own, behind a
// pseudo-terminal, in real time at MIDI speed. The programs reach it with
// MPU_PORT set to the path it prints. Its console is its panel.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "d10sim/live_synth.h"
#include "d10sim/panel.h"
#include "host/command_line.h"
#include "host/device_link.h"
#include "sim/held_state.h"
#include "sim/memory.h"
#include "sim/settings.h"
#include "sim/synth.h"

namespace {

// After this long without a byte on the cable, memory that was written is
// saved: a set-up of hundreds of records is saved once, not at each record.
constexpr std::uint64_t SAVE_QUIET_US = 300000;
// While no program has the port open, this often the pseudo-terminal is
// looked at again (its hang-up shows until a program opens it).
constexpr std::uint64_t CONNECT_CHECK_US = 10000;
// Bytes are handed over on time to within a few microseconds.
constexpr unsigned long TIMER_SLACK_NS = 1000;
constexpr std::size_t READ_CHUNK = 4096;
// The computer writes faster than the cable carries (a program hands a
// whole message over at once); beyond this many bytes waiting for the
// cable the port is not read, so that what a program, or a device that
// never runs dry, writes waits in the system's buffer instead of filling
// the memory.
constexpr std::uint64_t MAX_CABLE_BACKLOG = 16384;

const char* const USAGE =
    "usage: d10sim [options]\n"
    "  A simulated Roland D-10 behind a pseudo-terminal, in real time at MIDI speed.\n"
    "  Prints MPU_PORT=PATH; run memgrab, memput or memprep with that in the environment.\n"
    "\n"
    "  --state PATH         keep the memory in PATH (loaded at start, saved after\n"
    "                       writes and at the end; created when missing)\n"
    "  --port PATH          play on this terminal device instead of a new pseudo-terminal\n"
    "  --settings TEXT      the simulated synthesizer's settings, as in MPU_SIM\n"
    "  --dump-after SECONDS start the handshake dump this long after the first program\n"
    "                       opens the port (with --port: after the start)\n"
    "  --no-active-sensing  send no active sensing (FE)\n"
    "  --quiet              print nothing but the MPU_PORT line\n"
    "  --stats              print what crossed the cable on standard error at the end\n"
    "  -h, --help           show this help\n"
    "  --version            show the version\n"
    "\n"
    "  Keys: d or Enter starts the handshake dump (ENTER on the H-shake Dump screen),\n"
    "  s shows the tones and patches held, q quits (so do Ctrl-C and SIGTERM).\n";

struct Options {
    std::string state_path;
    std::string port_path;
    std::string settings;
    std::optional<std::uint64_t> dump_after_us;
    bool active_sensing = true;
    bool quiet = false;
    bool stats = false;
};

[[noreturn]] void fail(const std::string& what, const std::string& reason) {
    std::fflush(stdout);
    std::fprintf(stderr, "d10sim: %s: %s\n", what.c_str(), reason.c_str());
    std::exit(2);
}

// A refused command line is exit code 1, as for every program of the
// suite; 2 is a port, state file or setting that cannot be used.
[[noreturn]] void usage_error(const std::string& text) {
    std::fprintf(stderr, "d10sim: %s\n%s", text.c_str(), USAGE);
    std::exit(1);
}

bool parse_seconds(const std::string& text, std::uint64_t& duration_us) {
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (*end != '\0' || seconds > 86400) return false;
    duration_us = static_cast<std::uint64_t>(seconds * 1e6);
    return true;
}

Options parse_options(int argc, char** argv) {
    // Help and the version come first, wherever they stand.
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(USAGE, stdout);
            std::fputs("\n", stdout);
            std::fputs(EXIT_CODES_HELP, stdout);
            std::exit(0);
        }
        if (option == "--version") {
            std::printf("d10sim %s\n", D10_VERSION);
            std::exit(0);
        }
    }
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage_error(option + " needs a value");
            return argv[++i];
        };
        if (option == "--state") {
            options.state_path = value();
        } else if (option == "--port") {
            options.port_path = value();
        } else if (option == "--settings") {
            options.settings = value();
        } else if (option == "--dump-after") {
            const std::string text = value();
            std::uint64_t duration_us = 0;
            if (!parse_seconds(text, duration_us))
                usage_error("--dump-after takes seconds, not \"" + text + "\"");
            options.dump_after_us = duration_us;
        } else if (option == "--no-active-sensing") {
            options.active_sensing = false;
        } else if (option == "--quiet") {
            options.quiet = true;
        } else if (option == "--stats") {
            options.stats = true;
        } else {
            usage_error("unknown option \"" + option + "\"");
        }
    }
    return options;
}

std::uint64_t now_us() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

volatile sig_atomic_t quit_signal = 0;
extern "C" void note_quit_signal(int signal_number) {
    quit_signal = signal_number;
}

// SIGINT, SIGTERM and SIGHUP end the run, with the memory saved. They are
// blocked except while the loop sleeps, so none can slip in between a look
// at the note and the sleep.
sigset_t take_quit_signals() {
    struct sigaction action {};
    action.sa_handler = note_quit_signal;
    sigemptyset(&action.sa_mask);
    sigset_t quit_set;
    sigemptyset(&quit_set);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal_number, &action, nullptr);
        sigaddset(&quit_set, signal_number);
    }
    signal(SIGPIPE, SIG_IGN);
    sigset_t sleep_mask;
    sigprocmask(SIG_BLOCK, &quit_set, &sleep_mask);
    return sleep_mask;
}

// A quit signal that came while the loop was not asleep waits, blocked,
// until ppoll sleeps; a port or an input that is always readable never
// lets it sleep, and ppoll then returns with the signal still blocked. It
// is taken from the pending set instead, so that it ends the run at once.
void note_pending_quit_signal() {
    sigset_t pending;
    if (sigpending(&pending) != 0) return;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        if (sigismember(&pending, signal_number) == 1) quit_signal = signal_number;
}

// The synthesizer's end of the cable: the master side of a new
// pseudo-terminal, or a terminal device it was given.
class Port {
  public:
    static Port pseudo_terminal() {
        const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0)
            fail("cannot create a pseudo-terminal", std::strerror(errno));
        const char* slave = ptsname(fd);
        if (slave == nullptr) fail("cannot create a pseudo-terminal", std::strerror(errno));
        Port port(fd, slave, true);
        // Settings made on the master side are the slave's: raw from the
        // start, whoever opens it.
        std::string note;
        if (!make_midi_terminal(fd, note))
            fail("cannot set up the pseudo-terminal", std::strerror(errno));
        // Opened and closed once, the master shows a hang-up until a program
        // opens the slave: that is how d10sim sees a program come and go.
        const int once = open(slave, O_RDWR | O_NOCTTY);
        if (once >= 0) close(once);
        return port;
    }

    static Port device(const std::string& path) {
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) fail("cannot open \"" + path + "\"", std::strerror(errno));
        Port port(fd, path, false);
        if (isatty(fd)) {
            port.saved_ = termios{};
            std::string note;
            if (tcgetattr(fd, &*port.saved_) != 0 || !make_midi_terminal(fd, note))
                fail("cannot set up \"" + path + "\"", std::strerror(errno));
            if (!note.empty())
                std::fprintf(stderr, "d10sim: \"%s\": %s\n", path.c_str(), note.c_str());
            tcflush(fd, TCIOFLUSH);
        }
        return port;
    }

    Port(Port&& other) noexcept
        : fd_(other.fd_),
          name_(std::move(other.name_)),
          pseudo_(other.pseudo_),
          saved_(other.saved_) {
        other.fd_ = -1;
    }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
    ~Port() {
        if (fd_ < 0) return;
        if (saved_) tcsetattr(fd_, TCSANOW, &*saved_);
        close(fd_);
    }

    int fd() const { return fd_; }
    const std::string& name() const { return name_; }
    bool pseudo() const { return pseudo_; }
    // No program has the pseudo-terminal's slave open.
    bool hung_up() const {
        pollfd entry{fd_, 0, 0};
        return poll(&entry, 1, 0) > 0 && (entry.revents & POLLHUP) != 0;
    }
    // What has arrived; 0 at the port's end; -1 with errno when it cannot
    // be read (EAGAIN: nothing has arrived).
    ssize_t read_bytes(std::uint8_t* buffer, std::size_t size) const {
        ssize_t count;
        do {
            count = read(fd_, buffer, size);
        } while (count < 0 && errno == EINTR);
        return count;
    }
    // A byte that finds no room (nobody reads the port) is lost, as on a
    // cable that nobody listens to.
    void write_bytes(const std::vector<std::uint8_t>& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t written = write(fd_, bytes.data() + done, bytes.size() - done);
            if (written > 0)
                done += static_cast<std::size_t>(written);
            else if (written < 0 && errno == EINTR)
                continue;
            else
                return;
        }
    }

  private:
    Port(int fd, std::string name, bool pseudo)
        : fd_(fd), name_(std::move(name)), pseudo_(pseudo) {}

    int fd_;
    std::string name_;
    bool pseudo_;
    std::optional<termios> saved_;
};

// The console as the panel: from a terminal, keys one at a time without
// echo (the signal keys stay, so Ctrl-C quits).
class PanelKeys {
  public:
    PanelKeys() {
        struct stat status {};
        if (fstat(STDIN_FILENO, &status) == 0)
            quit_at_end_ = S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
        if (!isatty(STDIN_FILENO)) return;
        terminal_ = true;
        termios keys{};
        if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        keys = saved_;
        keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
        restore_ = tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0;
    }
    ~PanelKeys() {
        if (restore_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    PanelKeys(const PanelKeys&) = delete;
    PanelKeys& operator=(const PanelKeys&) = delete;

    bool reading() const { return reading_; }
    bool terminal() const { return terminal_; }
    // At the end of the input: from a pipe d10sim ends with it (so it never
    // outlives whoever started it); from a file or /dev/null it goes on
    // until a signal.
    bool end_of_input() {
        reading_ = false;
        return quit_at_end_;
    }

  private:
    bool reading_ = true;
    bool terminal_ = false;
    bool quit_at_end_ = false;
    bool restore_ = false;
    termios saved_{};
};

// The memory's state file, written when what it holds has changed, and
// held for the whole run: a program that keeps its memory in the same file
// (MPU_PORT=sim:PATH) waits until d10sim has ended; a second d10sim on it
// is refused.
class StateFile {
  public:
    explicit StateFile(std::string path) : path_(std::move(path)) {}

    bool kept() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

    void load(SynthMemory& memory) {
        if (!kept()) return;
        std::string error;
        const HeldStateFile::Failure failure =
            held_.open(path_, HeldStateFile::WhenBusy::REFUSE, nullptr, nullptr, error);
        if (failure == HeldStateFile::Failure::BUSY) fail("state file \"" + path_ + "\"", error);
        if (failure == HeldStateFile::Failure::WRITE)
            fail("cannot write state file \"" + path_ + "\"", error);
        if (failure != HeldStateFile::Failure::NONE)
            fail("cannot read state file \"" + path_ + "\"", error);
        const SynthMemory factory = memory;
        if (!held_.load(memory, interface_, error))
            fail("cannot read state file \"" + path_ + "\"", error);
        saved_ = memory;
        // A new file is given the factory image at once.
        if (memory == factory && !save(memory)) std::exit(2);
    }

    // False with a report on standard error when the file cannot be written.
    bool save(const SynthMemory& memory) {
        std::string error;
        if (!held_.save(memory, interface_, error)) {
            std::fprintf(stderr, "d10sim: cannot write state file \"%s\": %s\n", path_.c_str(),
                         error.c_str());
            return false;
        }
        saved_ = memory;
        return true;
    }

    bool changed(const SynthMemory& memory) const { return kept() && memory != saved_; }

  private:
    std::string path_;
    HeldStateFile held_;
    // Kept as found, for the built-in interface that shares the file format;
    // a new file holds the interface as memgrab and memput leave it.
    InterfaceState interface_{false, true};
    SynthMemory saved_;
};

class Simulator {
  public:
    Simulator(const Options& options, const SynthSettings& settings)
        : options_(options),
          synth_(settings),
          state_(options.state_path),
          port_(options.port_path.empty() ? Port::pseudo_terminal()
                                          : Port::device(options.port_path)),
          live_(synth_, settings, now_us()) {
        state_.load(synth_.memory());
        // A device given by path is connected from the start; the
        // pseudo-terminal waits for a program.
        connected_ = !port_.pseudo();
        if (connected_ && options_.dump_after_us) dump_due_us_ = now_us() + *options_.dump_after_us;
        dump_timer_used_ = connected_;
    }

    int run(const sigset_t& sleep_mask) {
        if (port_.pseudo())
            std::printf("MPU_PORT=%s\n", port_.name().c_str());
        else
            say("playing on \"" + port_.name() + "\"");
        if (keys_.terminal())
            say("keys: d or Enter = start the handshake dump, s = show memory, q = quit");
        std::fflush(stdout);

        std::vector<std::uint8_t> to_computer;
        while (!quit_ && quit_signal == 0) {
            to_computer.clear();
            live_.run_until(now_us(), to_computer);
            hand_over(to_computer);
            look_around();
            sleep(sleep_mask);
        }
        if (state_.kept() && state_.changed(synth_.memory()) && !state_.save(synth_.memory()))
            return 2;
        if (options_.stats) print_stats();
        return 0;
    }

  private:
    void say(const std::string& text) const {
        if (!options_.quiet) std::printf("d10sim: %s\n", text.c_str());
        std::fflush(stdout);
    }

    void hand_over(const std::vector<std::uint8_t>& bytes) {
        if (connected_ && !bytes.empty()) port_.write_bytes(bytes);
    }

    // The panel's timer, the dump's start and end, saving, and programs
    // coming and going.
    void look_around() {
        const std::uint64_t now = live_.now_us();
        if (dump_due_us_ && now >= *dump_due_us_) {
            dump_due_us_.reset();
            live_.start_dump();
        }
        const bool dumping = synth_.dump_running();
        if (dumping != was_dumping_)
            say(dumping ? "handshake dump started" : "handshake dump over");
        was_dumping_ = dumping;
        if (live_.take_input_note()) save_due_ = true;
        if (save_due_ && live_.quiet_for(SAVE_QUIET_US)) {
            save_due_ = false;
            if (state_.changed(synth_.memory()) && state_.save(synth_.memory()))
                say("memory saved in \"" + state_.path() + "\"");
        }
        if (port_.pseudo() && !connected_ && now >= next_connect_check_us_) {
            next_connect_check_us_ = now + CONNECT_CHECK_US;
            if (!port_.hung_up()) {
                connected_ = true;
                say("a program opened the port");
                if (options_.dump_after_us && !dump_timer_used_)
                    dump_due_us_ = now + *options_.dump_after_us;
                dump_timer_used_ = true;
            }
        }
    }

    void sleep(const sigset_t& sleep_mask) {
        std::uint64_t wake = live_.next_wake_us();
        if (dump_due_us_) wake = std::min(wake, *dump_due_us_);
        if (port_.pseudo() && !connected_) wake = std::min(wake, next_connect_check_us_);
        // Once that time has passed, the save waits for the end of what
        // keeps it (a dump, a byte on the cable), which wakes the loop too.
        const std::uint64_t save_us = live_.quiet_at_us(SAVE_QUIET_US);
        if (save_due_ && save_us > live_.now_us()) wake = std::min(wake, save_us);
        pollfd entries[2];
        nfds_t count = 0;
        int keys = -1;
        int port = -1;
        if (keys_.reading()) {
            keys = static_cast<int>(count);
            entries[count++] = {STDIN_FILENO, POLLIN, 0};
        }
        if (connected_ && live_.to_synth_backlog() < MAX_CABLE_BACKLOG) {
            port = static_cast<int>(count);
            entries[count++] = {port_.fd(), POLLIN, 0};
        }

        // With nothing due it sleeps until the computer or the panel has
        // something.
        const std::uint64_t now = now_us();
        const std::uint64_t left_us = wake > now ? wake - now : 0;
        const timespec timeout{static_cast<time_t>(left_us / 1000000),
                               static_cast<long>(left_us % 1000000 * 1000)};
        const bool timed = wake != LiveSynth::NO_WAKE;
        const int ready = ppoll(entries, count, timed ? &timeout : nullptr, &sleep_mask);
        if (ready <= 0) return;
        note_pending_quit_signal();
        if (keys >= 0 && entries[keys].revents != 0) take_keys();
        if (port >= 0 && entries[port].revents != 0) take_port(entries[port].revents);
    }

    void take_keys() {
        char keys[64];
        const ssize_t count = read(STDIN_FILENO, keys, sizeof keys);
        if (count < 0 && errno == EINTR) return;
        if (count <= 0) {
            if (keys_.end_of_input()) quit_ = true;
            return;
        }
        for (ssize_t i = 0; i < count; ++i) {
            switch (keys[i]) {
                case 'd':
                case 'D':
                case '\n':
                case '\r':
                    live_.start_dump();
                    break;
                case 's':
                case 'S':
                    std::fputs(memory_summary(synth_.memory()).c_str(), stdout);
                    std::fflush(stdout);
                    break;
                case 'q':
                case 'Q':
                    quit_ = true;
                    break;
                default:
                    break;
            }
        }
    }

    void take_port(short revents) {
        std::uint8_t buffer[READ_CHUNK];
        const ssize_t count = port_.read_bytes(buffer, sizeof buffer);
        if (count > 0) {
            std::vector<std::uint8_t> to_computer;
            live_.run_until(now_us(), to_computer);
            hand_over(to_computer);
            live_.from_computer(buffer, static_cast<std::size_t>(count));
            return;
        }
        // A read of nothing from a port that said it was readable is its
        // end going away (a device that reads as an end of file, /dev/null),
        // as is a read error; only a port that has nothing yet stays.
        const int read_errno = errno;
        const bool nothing_yet = count < 0 && (read_errno == EAGAIN || read_errno == EWOULDBLOCK);
        if (nothing_yet && (revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) return;
        if (!port_.pseudo()) {
            const std::string reason =
                count < 0 && !nothing_yet ? std::strerror(read_errno) : "device hung up";
            std::fprintf(stderr, "d10sim: \"%s\" failed: %s\n", port_.name().c_str(),
                         reason.c_str());
            quit_ = true;
            return;
        }
        connected_ = false;
        next_connect_check_us_ = live_.now_us() + CONNECT_CHECK_US;
        say("the program closed the port");
    }

    void print_stats() const {
        const TrafficMeter& traffic = live_.traffic();
        std::fprintf(stderr,
                     "d10sim: traffic: to_synth_bytes=%llu from_synth_bytes=%llu "
                     "sensing_bytes=%llu synth_delays_us=%llu first_us=%llu last_us=%llu "
                     "wire_limit_us=%llu\n",
                     static_cast<unsigned long long>(traffic.to_synth_bytes()),
                     static_cast<unsigned long long>(traffic.from_synth_bytes()),
                     static_cast<unsigned long long>(traffic.sensing_bytes()),
                     static_cast<unsigned long long>(traffic.synth_delays_us()),
                     static_cast<unsigned long long>(traffic.first_us()),
                     static_cast<unsigned long long>(traffic.last_us()),
                     static_cast<unsigned long long>(traffic.wire_limit_us()));
    }

    const Options& options_;
    Synth synth_;
    StateFile state_;
    Port port_;
    PanelKeys keys_;
    LiveSynth live_;
    bool connected_ = false;
    std::uint64_t next_connect_check_us_ = 0;
    std::optional<std::uint64_t> dump_due_us_;
    // --dump-after serves the first program that opens the port only: the
    // unit ignores a handshake load while it dumps.
    bool dump_timer_used_ = false;
    bool was_dumping_ = false;
    bool save_due_ = false;
    bool quit_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_options(argc, argv);
    SynthSettings settings;
    // A real D-10 is taken to send active sensing; the settings may say
    // otherwise, and the option has the last word.
    settings.active_sensing = true;
    std::string error;
    if (!options.settings.empty() && !parse_synth_settings(options.settings, settings, error))
        fail("--settings", error);
    if (!options.active_sensing) settings.active_sensing = false;
#ifdef __linux__
    prctl(PR_SET_TIMERSLACK, TIMER_SLACK_NS, 0, 0, 0);
#endif
    const sigset_t sleep_mask = take_quit_signals();
    Simulator simulator(options, settings);
    return simulator.run(sleep_mask);
}
