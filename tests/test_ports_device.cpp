// The real-device link against a pseudo-terminal whose far end plays the
// synthesizer: the bytes both ways, the terminal's settings, the waits in
// real time, and how a device that cannot be opened or goes away ends the
// program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "midi/machine.h"
#include "midi/mpu.h"
#include "ports/device_link.h"
#include "ports/interface.h"
#include "ports/mpu401.h"
#include "ports/port_choice.h"
#include "support/english_tool_texts.h"
#include "support/run_program.h"

using namespace midi;
using namespace host;
using namespace ports;

// AddressSanitizer's runtime alone takes more memory than a program's bound.
#if defined(__SANITIZE_ADDRESS__)
#define D10_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define D10_SANITIZED 1
#endif
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double thread_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// How late this machine wakes from a sleep just now: the most that a few
// short sleeps overran. The upper bounds on the link's sleeps allow for it,
// measured before and after what they time, so that they hold on a loaded
// machine (a 2-core runner busy with other tests) by its own scheduler's
// measure rather than by a fixed figure.
double wake_lateness_s() {
    double most = 0;
    for (int i = 0; i < 10; ++i) {
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        most = std::max(most, seconds_since(start) - 0.005);
    }
    return most;
}

// A pseudo-terminal: the slave is the device the programs open, the master
// the synthesizer's end of the cable.
class Pty {
  public:
    Pty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        slave_path_ = ptsname(master_);
    }
    ~Pty() { close_master(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& slave_path() const { return slave_path_; }
    int master() const { return master_; }
    void close_master() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }
    void write_bytes(const Bytes& bytes) const {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // What has come from the device side by now.
    Bytes read_bytes() const {
        Bytes bytes;
        pollfd entry{master_, POLLIN, 0};
        while (poll(&entry, 1, 50) > 0 && (entry.revents & POLLIN) != 0) {
            std::uint8_t buffer[1024];
            const ssize_t count = read(master_, buffer, sizeof buffer);
            if (count <= 0) break;
            bytes.insert(bytes.end(), buffer, buffer + count);
        }
        return bytes;
    }

  private:
    int master_ = -1;
    std::string slave_path_;
};

WaitBudget budget_ms(std::uint32_t wait_ms) {
    WaitBudget budget;
    std::string error;
    EXPECT_TRUE(parse_wait_budget(std::to_string(wait_ms).c_str(), budget, error)) << error;
    return budget;
}

// The link to the device or port `word` names, opened as a program opens
// it; nullptr, with the program's line for it in `refusal`, when it cannot
// be ("cannot open MIDI interface \"WORD\": REASON").
std::unique_ptr<DeviceLink> open_link(const std::string& word, const WaitBudget& budget,
                                      std::string& refusal) {
    PortChoice port;
    std::string reason;
    std::unique_ptr<DeviceLink> link;
    if (parse_port_word(word.c_str(), port, reason)) link = open_device_link(port, budget, reason);
    if (!link) refusal = cannot_open_text(word) + ": " + reason;
    return link;
}

std::unique_ptr<DeviceLink> open_link(const std::string& word, const WaitBudget& budget) {
    std::string refusal;
    auto link = open_link(word, budget, refusal);
    EXPECT_TRUE(link) << refusal;
    return link;
}

// The driver on the interface model on the device link on the pty.
class Device : public ::testing::Test {
  protected:
    void open(const WaitBudget& budget = WaitBudget{}) {
        link = open_link(pty.slave_path(), budget);
        mpu = std::make_unique<Mpu401>(*link, InterfaceState{false, true});
        set_machine_services(mpu.get());
    }
    void TearDown() override { set_machine_services(nullptr); }

    Bytes read_all() {
        Bytes bytes;
        for (std::int16_t byte = mpu_read(); byte != -1; byte = mpu_read())
            bytes.push_back(static_cast<std::uint8_t>(byte));
        return bytes;
    }

    Pty pty;
    std::unique_ptr<DeviceLink> link;
    std::unique_ptr<Mpu401> mpu;
};

TEST(DeviceWaits, MpuWaitMsSetsTheWaitInsideAMessageAndNeverLengthensTheOneBetween) {
    const struct {
        const char* text;
        std::uint32_t in_message_us;
        std::uint32_t between_us;
    } cases[] = {
        {nullptr, DEFAULT_WAIT_MS * 1000, BETWEEN_MESSAGES_WAIT_US},
        {"", DEFAULT_WAIT_MS * 1000, BETWEEN_MESSAGES_WAIT_US},
        {"50", 50000, BETWEEN_MESSAGES_WAIT_US},
        {"1", 1000, BETWEEN_MESSAGES_WAIT_US},
        {"60000", 60000000, BETWEEN_MESSAGES_WAIT_US},
    };
    for (const auto& c : cases) {
        WaitBudget budget;
        std::string error;
        EXPECT_TRUE(parse_wait_budget(c.text, budget, error)) << error;
        EXPECT_EQ(budget.in_message_us, c.in_message_us);
        EXPECT_EQ(budget.between_messages_us, c.between_us);
    }
    for (const char* bad : {"0", "60001", "soon", "2.5", "-3", " 5", "5ms"}) {
        WaitBudget budget;
        std::string error;
        EXPECT_FALSE(parse_wait_budget(bad, budget, error)) << bad;
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
}

TEST_F(Device, ATerminalBecomesARawMidiCableAndGetsItsSettingsBackAtTheEnd) {
    const int watcher = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(watcher, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(watcher, &before), 0);
    ASSERT_NE(before.c_lflag & ECHO, 0u) << "a fresh pseudo-terminal echoes";

    open();
    termios raw{};
    ASSERT_EQ(tcgetattr(watcher, &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
    EXPECT_EQ(raw.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    std::uint32_t baud = 0;
    ASSERT_TRUE(get_line_speed(watcher, baud));
    EXPECT_EQ(baud, MIDI_BAUD);
    EXPECT_TRUE(link->line_note().empty()) << link->line_note();

    set_machine_services(nullptr);
    mpu.reset();
    link.reset();
    termios after{};
    ASSERT_EQ(tcgetattr(watcher, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    close(watcher);
}

TEST_F(Device, EveryByteValuePassesUnchangedBothWays) {
    open();
    // Towards the computer: everything but the real-time bytes, which the
    // interface keeps away; they come in among the others.
    Bytes incoming;
    for (int value = 0; value < 0xF8; ++value) {
        incoming.push_back(static_cast<std::uint8_t>(value));
        if (value % 37 == 0) incoming.push_back(static_cast<std::uint8_t>(0xF8 + value % 8));
    }
    pty.write_bytes(incoming);
    Bytes expected;
    for (int value = 0; value < 0xF8; ++value) expected.push_back(static_cast<std::uint8_t>(value));
    EXPECT_EQ(read_all(), expected);

    // Towards the synthesizer: one system message holding every other value.
    Bytes outgoing = {0xF0};
    for (int value = 0; value < 0x100; ++value)
        if (value != 0xF0 && value != 0xF7) outgoing.push_back(static_cast<std::uint8_t>(value));
    outgoing.push_back(0xF7);
    ASSERT_EQ(mpu_command(MPU_CMD_SEND_SYSTEM), MPU_ACK);
    for (std::uint8_t byte : outgoing) ASSERT_EQ(mpu_write(byte), byte);
    // Data bytes outside a system message never reach the device.
    mpu_write(0x00);
    EXPECT_EQ(mpu_read(), -1);
    EXPECT_EQ(pty.read_bytes(), outgoing);
}

TEST_F(Device, APauseBeginsOnceWhatWasSentHasCrossedTheCable) {
    open();
    mpu_command(MPU_CMD_SEND_SYSTEM);
    const Bytes message = {0xF0, 0x41, 0x10, 0x16, 0x12, 0x05, 0x00, 0x00, 0x01, 0x7A, 0xF7};
    for (std::uint8_t byte : message) mpu_write(byte);
    const auto start = Clock::now();
    machine_pause_us(30000);
    EXPECT_GE(seconds_since(start), 0.030 + message.size() * 320e-6);
    // The message left before the pause.
    EXPECT_EQ(pty.read_bytes(), message);
}

TEST_F(Device, AWaitBetweenMessagesSleepsForTheOriginalMachinesTimeWithoutSpinning) {
    open();
    constexpr int WAITS = 200;
    const double late_before = wake_lateness_s();
    const auto start = Clock::now();
    const double cpu_start = thread_cpu_seconds();
    for (int i = 0; i < WAITS; ++i) ASSERT_EQ(mpu_read(), -1);
    const double wall = seconds_since(start);
    const double cpu = thread_cpu_seconds() - cpu_start;
    const double late = std::max(late_before, wake_lateness_s());
    EXPECT_GE(wall, 0.9 * WAITS * BETWEEN_MESSAGES_WAIT_US / 1e6);
    EXPECT_LT(wall, 10.0 * WAITS * BETWEEN_MESSAGES_WAIT_US / 1e6 + late);
    // A loop of status reads would keep the processor busy all the time.
    EXPECT_LT(cpu, 0.5 * wall) << "cpu " << cpu << " s of " << wall << " s";
}

TEST_F(Device, InsideAMessageAWaitBridgesALateByteButNotBetweenMessages) {
    open(budget_ms(300));
    // Between messages a byte 40 ms late misses its single read.
    std::thread late_note([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        pty.write_bytes({0x90});
    });
    EXPECT_EQ(mpu_read(), -1);
    late_note.join();
    EXPECT_EQ(mpu_read_wait(), 0x90);

    pty.write_bytes({0xF0, 0x41});
    EXPECT_EQ(mpu_read(), 0xF0);
    EXPECT_EQ(mpu_read(), 0x41);
    std::thread late_byte([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        pty.write_bytes({0x10});
    });
    EXPECT_EQ(mpu_read(), 0x10);
    late_byte.join();
}

TEST_F(Device, AMessageSilentForTheWholeWaitFallsBackToShortWaits) {
    open(budget_ms(100));
    pty.write_bytes({0xF0, 0x41});
    EXPECT_EQ(mpu_read(), 0xF0);
    EXPECT_EQ(mpu_read(), 0x41);
    auto start = Clock::now();
    EXPECT_EQ(mpu_read(), -1);
    EXPECT_GE(seconds_since(start), 0.090);
    // The message is broken by now: the following waits are short again.
    const double late_before = wake_lateness_s();
    start = Clock::now();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(mpu_read(), -1);
    const double short_waits = seconds_since(start);
    EXPECT_LT(short_waits, 0.5 + std::max(late_before, wake_lateness_s()));
}

long thread_voluntary_switches() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

TEST_F(Device, AfterABrokenMessageTheWaitsSleepAsSeldomAsBetweenMessages) {
    // memgrab waits for the rest of a message without end when the
    // synthesizer is switched off in its middle: those waits must cost no
    // more than the ones between messages, one sleep for many waits.
    constexpr int WAITS = 400;
    open();
    const auto count_sleeps = [] {
        const long before = thread_voluntary_switches();
        const auto start = Clock::now();
        for (int i = 0; i < WAITS; ++i) EXPECT_EQ(mpu_read(), -1);
        EXPECT_GE(seconds_since(start), 0.9 * WAITS * BETWEEN_MESSAGES_WAIT_US / 1e6);
        return thread_voluntary_switches() - before;
    };
    const long between = count_sleeps();
    pty.write_bytes({0xF0, 0x41, 0x10});
    EXPECT_EQ(mpu_read_wait(), 0xF0);
    EXPECT_EQ(mpu_read(), 0x41);
    EXPECT_EQ(mpu_read(), 0x10);
    std::this_thread::sleep_for(std::chrono::milliseconds(DEFAULT_WAIT_MS + 5));
    const long broken = count_sleeps();
    EXPECT_LT(broken, WAITS / 4) << "between messages: " << between;
    EXPECT_LT(broken, 3 * between + 10);
}

TEST_F(Device, ALongCountedWaitSleepsSeldomAndKeepsItsLength) {
    // memput's wait for a reply, memgrab's for the dump: a program left
    // waiting for a synthesizer wakes about ten times a second.
    open();
    constexpr int WAITS = 2000;
    const double nominal = WAITS * BETWEEN_MESSAGES_WAIT_US / 1e6;
    const double late_before = wake_lateness_s();
    const long before = thread_voluntary_switches();
    const auto start = Clock::now();
    for (int i = 0; i < WAITS; ++i) ASSERT_EQ(mpu_read(), -1);
    const double wall = seconds_since(start);
    const long switches = thread_voluntary_switches() - before;
    const double late = std::max(late_before, wake_lateness_s());
    EXPECT_GE(wall, nominal);
    // The waits keep to the clock: a late wake-up is made up for, not added.
    EXPECT_LT(wall, nominal + 0.15 + late);
    EXPECT_LT(switches, 40);
}

TEST_F(Device, CountedWaitsOneAfterTheOtherKeepTheirLengthsAllTogether) {
    // memprep's tries: a request again after each run of waits. What one
    // sleep takes beyond a run's end is taken from the next, and the runs
    // after that end when one of the last run's length does.
    open();
    constexpr int RUNS = 8;
    constexpr int WAITS = 400;
    const double nominal = WAITS * BETWEEN_MESSAGES_WAIT_US / 1e6;
    std::vector<double> runs;
    const double late_before = wake_lateness_s();
    const auto start = Clock::now();
    for (int run = 0; run < RUNS; ++run) {
        const auto run_start = Clock::now();
        // The interface's own answer ends the run of waits, as a request
        // sent does.
        ASSERT_EQ(mpu_command(MPU_CMD_THRU_OFF), MPU_ACK);
        for (int i = 0; i < WAITS; ++i) ASSERT_EQ(mpu_read(), -1);
        runs.push_back(seconds_since(run_start));
    }
    const double wall = seconds_since(start);
    const double late = std::max(late_before, wake_lateness_s());
    EXPECT_GE(wall, RUNS * nominal);
    EXPECT_LT(wall, RUNS * nominal + 0.15 + late);
    // The first run's end falls inside a sleep; the second makes up for it.
    EXPECT_NEAR(runs[0] + runs[1], 2 * nominal, 0.03 + late);
    for (int run = 2; run < RUNS; ++run) EXPECT_NEAR(runs[run], nominal, 0.03 + late) << run;
}

// The statements below run in a child process; the device is made there,
// so that closing its far end really hangs it up.
void read_from_a_device_that_hangs_up() {
    Pty pty;
    auto link = open_link(pty.slave_path(), WaitBudget{});
    Mpu401 mpu(*link, InterfaceState{false, true});
    set_machine_services(&mpu);
    pty.write_bytes({0xF0, 0x41});
    mpu_read();
    pty.close_master();
    for (;;) mpu_read_wait();
}

void write_to_a_device_that_hangs_up() {
    Pty pty;
    auto link = open_link(pty.slave_path(), WaitBudget{});
    Mpu401 mpu(*link, InterfaceState{false, true});
    set_machine_services(&mpu);
    pty.close_master();
    mpu_command_retry(MPU_CMD_SEND_SYSTEM);
    for (std::uint8_t byte : {0xF0, 0x41, 0x10, 0x16, 0x43, 0xF7}) mpu_write_retry(byte);
    mpu_read();
}

TEST(DeviceFailure, ADeviceThatGoesAwayInUseEndsTheProgramWithOneLine) {
    EXPECT_EXIT(read_from_a_device_that_hangs_up(), ::testing::ExitedWithCode(2),
                "^[a-z0-9]+: MIDI interface \"/dev/pts/[0-9]+\" failed: device hung up\n$");
    EXPECT_EXIT(write_to_a_device_that_hangs_up(), ::testing::ExitedWithCode(2),
                "^[a-z0-9]+: MIDI interface \"/dev/pts/[0-9]+\" failed: [A-Za-z/ ]+\n$");
}

// A device that takes no more bytes (nobody reads the pseudo-terminal's far
// end, so its buffer fills): once it has taken nothing for 2 seconds the
// program ends in one line, where it once waited for it for ever.
void write_to_a_device_that_takes_nothing() {
    Pty pty;
    auto link = open_link(pty.slave_path(), WaitBudget{});
    for (;;) link->send(0xFE);
}

TEST(DeviceFailure, ADeviceThatTakesNoBytesEndsTheProgramWithOneLine) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EXIT(write_to_a_device_that_takes_nothing(), ::testing::ExitedWithCode(2),
                "^[a-z0-9]+: MIDI interface \"/dev/pts/[0-9]+\" failed: it has taken no byte to "
                "send for 2 seconds\n$");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(DeviceFailure, ADeviceThatCannotBeOpenedIsNamedWithTheSystemsReason) {
    TempDir dir;
    write_file(dir.file("plain"), "not a device");
    const struct {
        std::string name;
        std::string pattern;
    } cases[] = {
        {"/nonexistent/midi",
         "cannot open MIDI interface \"/nonexistent/midi\": No such file or directory$"},
        // A word that names nothing is refused before anything is opened.
        {"jack:",
         "cannot open MIDI interface \"jack:\": no JACK port named: jack:CLIENT, jack:PORT or "
         "jack:OUT,IN \\(--list-ports lists them\\)$"},
        {"seq:", "cannot open MIDI interface \"seq:\": no sequencer port named"},
        {"hw:", "cannot open MIDI interface \"hw:\": no ALSA device named"},
        {"sim:", "cannot open MIDI interface \"sim:\": no state file named$"},
        // alsa-lib's names, as amidi takes them; this machine may have no
        // card at all, so none of them is one.
        {"hw:9,0",
         "cannot open MIDI interface \"hw:9,0\": no such ALSA rawmidi device \\(amidi -l or "
         "--list-ports lists them\\)$"},
        {"seq:128:0",
         access("/dev/snd/seq", F_OK) == 0
             ? "cannot open MIDI interface \"seq:128:0\": "
             : "cannot open MIDI interface \"seq:128:0\": no ALSA sequencer on this machine"},
        {"hw:1,one",
         "cannot open MIDI interface \"hw:1,one\": not an ALSA device name of the form "
         "hw:CARD,DEVICE$"},
        {"hw:NoSuchCard,0,0",
         "cannot open MIDI interface \"hw:NoSuchCard,0,0\": no ALSA card of that name "
         "\\(amidi -l or --list-ports lists them\\)$"},
        {dir.path(), "\": Is a directory$"},
        {dir.file("plain"), "\": a regular file, not a device$"},
        {"/dev/zero", "\": a character device that is neither a terminal nor a MIDI interface$"},
        {"/dev/null", "\": a character device that is neither a terminal nor a MIDI interface$"},
    };
    for (const auto& c : cases) {
        std::string refusal;
        EXPECT_FALSE(open_link(c.name, WaitBudget{}, refusal)) << c.name;
        EXPECT_TRUE(std::regex_search(refusal, std::regex(c.pattern))) << c.name << ": " << refusal;
    }
}

// The bytes the link hands the model in one wait of the driver.
Bytes bytes_of_one_wait(DeviceLink& link) {
    link.port_access(false, false);
    link.port_access(true, false);
    link.port_access(true, false);  // the wait's sleep, which ends at the first byte
    Bytes bytes;
    std::uint8_t byte = 0;
    while (link.receive(byte)) bytes.push_back(byte);
    return bytes;
}

TEST(DeviceInput, ALinkHoldsAFixedNumberOfBytesAndLeavesTheRestInTheSystem) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    // What a device holds after the program has not looked for a while.
    Bytes sent;
    for (std::size_t i = 0; i < 3 * DEVICE_INPUT_CAPACITY - 100; ++i)
        sent.push_back(static_cast<std::uint8_t>(i % 251));
    ASSERT_EQ(write(ends[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    DeviceLink link("\"socket\"", ends[0], WaitBudget{});
    Bytes taken = bytes_of_one_wait(link);
    EXPECT_EQ(taken.size(), DEVICE_INPUT_CAPACITY);
    // Nothing is lost on the way: the next waits take the rest in order.
    for (int wait = 0; wait < 2; ++wait) {
        const Bytes more = bytes_of_one_wait(link);
        EXPECT_LE(more.size(), DEVICE_INPUT_CAPACITY);
        taken.insert(taken.end(), more.begin(), more.end());
    }
    EXPECT_EQ(taken, sent);
    close(ends[1]);
}

// A FIFO fed from /dev/zero as fast as the system goes: a "device" far
// faster than a MIDI cable.
TEST(DeviceFailure, ADeviceFasterThanAMidiCableIsRefusedInOneLineAndMemoryStaysBounded) {
    TempDir dir;
    const std::string fifo = dir.file("fast");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        const int fd = ::open(fifo.c_str(), O_RDWR);
        const std::vector<char> zeros(65536, 0);
        while (fd >= 0 && write(fd, zeros.data(), zeros.size()) > 0) {
        }
        _exit(0);
    }
    // The same program on a device that it never opens: what its memory
    // comes to without the device (the sanitizers' runtime takes much).
    const ProgramRun base = run_program(program_path("memgrab"), {}, {}, "", dir.path());
    const ProgramRun run =
        run_program(program_path("memgrab"), {"backup"}, {"MPU_PORT=" + fifo}, "", dir.path(), 20);
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err,
              "memgrab: MIDI interface \"" + fifo +
                  "\" failed: bytes come far faster than a MIDI cable carries them: not "
                  "a MIDI interface\n"
                  "memgrab: failed: the dump did not finish, nothing was received: \"BACKUP.INT\" "
                  "is as it was\n");
    // docs/hardware.md: under 16 MiB whatever the device sends.
    EXPECT_LT(run.peak_memory_kb, base.peak_memory_kb + 16 * 1024);
#ifndef D10_SANITIZED
    EXPECT_LT(run.peak_memory_kb, 16 * 1024);
#endif
}

// The read-back tools on such a device: each wait for an answer may fill
// with the flood before its bound is reached, and the tool once blamed the
// synthesizer ("answers no data requests", exit 1). An interface failure
// is exit 2 with its own line, every run.
TEST(DeviceFailure, AFloodingDeviceIsAnInterfaceFailureForTheReadBackToolsToo) {
    TempDir dir;
    write_file(dir.file("one.syx"),
               std::string("\xF0\x41\x10\x16\x12\x08\x00\x00\x41\x37\xF7", 11));
    const std::string fifo = dir.file("flood");
    const struct {
        const char* program;
        std::vector<std::string> args;
    } cases[] = {
        {"memcomp", {"one.syx"}},
        {"memread", {"READ.INT"}},
        {"memload", {"one.syx"}},
    };
    for (const auto& c : cases) {
        for (int run_number = 0; run_number < 3; ++run_number) {
            SCOPED_TRACE(std::string(c.program) + " run " + std::to_string(run_number));
            unlink(fifo.c_str());
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            const pid_t writer = fork();
            ASSERT_GE(writer, 0);
            if (writer == 0) {
                const int fd = ::open(fifo.c_str(), O_WRONLY);
                const std::vector<char> zeros(65536, 0);
                while (fd >= 0 && write(fd, zeros.data(), zeros.size()) > 0) {
                }
                _exit(0);
            }
            const ProgramRun run = run_program(program_path(c.program), c.args,
                                               {"MPU_PORT=" + fifo}, "", dir.path(), 30);
            kill(writer, SIGKILL);
            waitpid(writer, nullptr, 0);
            EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
            EXPECT_NE(run.err.find("MIDI interface \"" + fifo + "\" failed: "), std::string::npos)
                << run.err;
            EXPECT_EQ(run.err.find("answers no data requests"), std::string::npos) << run.err;
            EXPECT_EQ(run.out.find("answers no data requests"), std::string::npos) << run.out;
        }
    }
}

// memput and memprep count their waits for a reply in reads, and a flood
// faster than a cable fills those counts before it fills the link's bound:
// both once blamed the synthesizer ("no answer (is the synthesizer at unit
// 17 ...)", exit 1) where memread, on the same device, named the interface.
TEST(DeviceFailure, AFloodingTerminalIsAnInterfaceFailureForMemputAndMemprepToo) {
    TempDir dir;
    ASSERT_EQ(
        run_program(program_path("memgrab"), {"dump"}, {"MPU_PORT=sim"}, "", dir.path()).exit_code,
        0);
    const struct {
        const char* program;
        std::vector<std::string> args;
        const char* input;
    } cases[] = {
        {"memput", {"dump"}, ""},
        {"memprep", {std::string(D10_SOURCE_DIR) + "/sets/demo.tmb"}, "y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        Pty pty;
        std::atomic<bool> stop{false};
        // Note on and off, as fast as the terminal takes them; what the
        // program sends is read and dropped.
        std::thread flood([&pty, &stop] {
            Bytes notes;
            for (int i = 0; i < 256; ++i)
                notes.insert(notes.end(), {0x90, 0x3C, 0x64, 0x80, 0x3C, 0x40});
            while (!stop) {
                pollfd entry{pty.master(), POLLIN | POLLOUT, 0};
                if (poll(&entry, 1, 10) <= 0) continue;
                std::uint8_t buffer[1024];
                if ((entry.revents & POLLIN) != 0 && read(pty.master(), buffer, sizeof buffer) < 0)
                    break;
                if ((entry.revents & POLLOUT) != 0 &&
                    write(pty.master(), notes.data(), notes.size()) < 0)
                    break;
            }
        });
        const ProgramRun run =
            run_program(program_path(c.program), c.args, {"MPU_PORT=" + pty.slave_path()}, c.input,
                        dir.path(), 30);
        stop = true;
        flood.join();
        EXPECT_EQ(run.exit_code, 2) << run.err;
        EXPECT_NE(run.err.find("MIDI interface \"" + pty.slave_path() +
                               "\" failed: bytes come far faster than a MIDI cable"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("at unit 17"), std::string::npos) << run.err;
    }
}

TEST(DeviceFailure, ADeviceThatAnotherProgramHoldsIsBusy) {
    Pty pty;
    auto first = open_link(pty.slave_path(), WaitBudget{});
    std::string refusal;
    EXPECT_FALSE(open_link(pty.slave_path(), WaitBudget{}, refusal));
    EXPECT_EQ(refusal,
              "cannot open MIDI interface \"" + pty.slave_path() + "\": Device or resource busy");
}

TEST(DeviceFailure, AProgramOpensTheInterfaceOnlyWhenItFirstTalksToIt) {
    TempDir dir;
    const std::vector<std::string> env = {"MPU_PORT=/nonexistent/midi"};
    // A refused name shows the usage and never touches the interface.
    ProgramRun refused = run_program(program_path("memgrab"), {}, env, "", dir.path());
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err,
              "memgrab: no dump file named (memgrab NAME saves the synthesizer's memory into "
              "NAME.INT)\n");
    // memput opens it after the key, for the interface set-up, and reads
    // MPU_WAIT_MS then.
    const char dump[] =
        "\xF0\x41\x10\x16\x40\x00\x00\x00\x00\x00\x00\x00\xF7"
        "\xF0\x41\x10\x16\x45\xF7";
    write_file(dir.file("BACKUP.INT"), std::string(dump, sizeof dump - 1));
    ProgramRun bad_wait = run_program(program_path("memput"), {"backup"},
                                      {"MPU_PORT=/dev/null", "MPU_WAIT_MS=0"}, " ", dir.path());
    EXPECT_EQ(bad_wait.exit_code, 2);
    EXPECT_EQ(bad_wait.err,
              "memput: MPU_WAIT_MS: not a number of milliseconds from 1 to 60000: \"0\"\n");
    // A port word that names nothing is refused there, whether --port or
    // MPU_PORT gives it, --port in MPU_PORT's place.
    for (const auto& [args, env] :
         {std::pair<std::vector<std::string>, std::vector<std::string>>{
              {"--port", "jack:", "backup"}, {"MPU_PORT=/nonexistent/midi"}},
          {{"backup"}, {"MPU_PORT=jack:"}}}) {
        ProgramRun refused_port = run_program(program_path("memput"), args, env, " ", dir.path());
        EXPECT_EQ(refused_port.exit_code, 2);
        EXPECT_EQ(refused_port.err,
                  "memput: cannot open MIDI interface \"jack:\": no JACK port named: jack:CLIENT, "
                  "jack:PORT or jack:OUT,IN (--list-ports lists them)\n");
    }
}

// Ctrl-C while the program waits for the synthesizer.
void wait_until_interrupted(const std::string& device) {
    host_start("memgrab", HostOptions{});
    InterfaceFailure failure;
    if (!host_open_interface(PortOption{device}, failure))
        std::_Exit(report_interface_failure(failure));
    std::thread press_ctrl_c([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(getpid(), SIGINT);
    });
    press_ctrl_c.detach();
    mpu_read_wait();
}

TEST(DeviceFailure, CtrlCWhileWaitingPutsTheTerminalBackAndEndsWith130) {
    Pty pty;
    const int watcher = open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(watcher, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(watcher, &before), 0);
    EXPECT_EXIT(wait_until_interrupted(pty.slave_path()), ::testing::ExitedWithCode(130),
                "interrupted");
    termios after{};
    ASSERT_EQ(tcgetattr(watcher, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    close(watcher);
}

}  // namespace
