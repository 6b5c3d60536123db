// Programs as child processes, for the tests, the benchmark and the soak:
// one running as a user runs it (keys in, its output and exit code out),
// and d10sim in the background on its pseudo-terminal. The one runner of
// the harnesses: run_program (support/run_program.h) is built on it.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "d10sim/statistics.h"

namespace support {

class ChildProcess {
  public:
    // `environment` is the child's whole environment (NAME=VALUE). Standard
    // input is a pipe that stays open until close_input or the end.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& environment, const std::string& cwd = "");
    // A child still running is killed.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    void send_input(const std::string& keys);
    void close_input();
    void signal(int signal_number) const;
    // The next line of standard output without its line feed; empty when
    // none came within the time or the output ended.
    std::string read_line(double timeout_s);
    // Collects the output until the child ends; false when it was still
    // running after `timeout_s` (it is then killed).
    bool wait(double timeout_s);

    bool exited() const { return exited_; }
    int exit_code() const { return exit_code_; }    // -1 after a signal
    int end_signal() const { return end_signal_; }  // 0 after a normal exit
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }
    // From the start to the end, and the processor time the child used.
    double wall_s() const { return wall_s_; }
    double cpu_s() const { return cpu_s_; }
    // The most resident memory it ever had, once it has ended.
    long peak_memory_kb() const { return peak_memory_kb_; }

  private:
    void collect(int timeout_ms);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
    std::size_t line_start_ = 0;
    bool exited_ = false;
    int exit_code_ = -1;
    int end_signal_ = 0;
    std::string out_;
    std::string err_;
    std::uint64_t start_us_ = 0;
    double wall_s_ = 0;
    double cpu_s_ = 0;
    long peak_memory_kb_ = -1;
};

// d10sim in the background, on a pseudo-terminal of its own.
class SimulatorProcess {
  public:
    // Starts `program` (d10sim) with `args` and reads the port it prints;
    // port() is empty when it printed none.
    SimulatorProcess(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& environment, const std::string& cwd = "");

    const std::string& port() const { return port_; }
    ChildProcess& process() { return process_; }
    // Ends it as a script does, by closing its input: it saves its memory
    // and exits. False when it did not end in time.
    bool finish(double timeout_s = 10);
    // From the --stats line; false when there was none.
    bool figures(d10sim::CableFigures& figures) const;

  private:
    ChildProcess process_;
    std::string port_;
};

// The environment the programs run in: the PATH, LC_ALL=C (Shift-JIS
// screens) and HOME, with `extra` entries on top.
std::vector<std::string> program_environment(const std::vector<std::string>& extra);

}  // namespace support
