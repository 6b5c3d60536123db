#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "host/clock.h"

namespace support {

using namespace host;

namespace {

double seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& environment, const std::string& cwd) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
        pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // Arguments and environment are made before fork: the child only execs.
    std::vector<std::string> arg_strings = {program};
    arg_strings.insert(arg_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : arg_strings) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_strings = environment;
    std::vector<char*> envp;
    for (std::string& entry : env_strings) envp.push_back(entry.data());
    envp.push_back(nullptr);

    start_us_ = monotonic_us();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(in_pipe[0], STDIN_FILENO);
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    input_ = in_pipe[1];
    output_ = out_pipe[0];
    errors_ = err_pipe[0];
    ::signal(SIGPIPE, SIG_IGN);
}

ChildProcess::~ChildProcess() {
    if (!exited_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {input_, output_, errors_})
        if (fd >= 0) close(fd);
}

void ChildProcess::send_input(const std::string& keys) {
    // Written while the output is collected, so that a child that writes
    // much before it reads its input never blocks both ends.
    std::size_t written = 0;
    if (input_ >= 0) fcntl(input_, F_SETFL, fcntl(input_, F_GETFL) | O_NONBLOCK);
    while (input_ >= 0 && written < keys.size()) {
        const ssize_t n = write(input_, keys.data() + written, keys.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            close_input();
            break;
        }
        if (output_ < 0 && errors_ < 0) {
            close_input();
            break;
        }
        collect(10);
    }
}

void ChildProcess::close_input() {
    if (input_ >= 0) close(input_);
    input_ = -1;
}

void ChildProcess::signal(int signal_number) const {
    if (!exited_) kill(pid_, signal_number);
}

void ChildProcess::collect(int timeout_ms) {
    pollfd entries[2];
    nfds_t count = 0;
    if (output_ >= 0) entries[count++] = {output_, POLLIN, 0};
    if (errors_ >= 0) entries[count++] = {errors_, POLLIN, 0};
    if (count == 0 || poll(entries, count, timeout_ms) <= 0) return;
    for (nfds_t i = 0; i < count; ++i) {
        if (entries[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t got = read(entries[i].fd, buffer, sizeof buffer);
        const bool is_output = entries[i].fd == output_;
        if (got <= 0) {
            close(entries[i].fd);
            (is_output ? output_ : errors_) = -1;
            continue;
        }
        (is_output ? out_ : err_).append(buffer, static_cast<std::size_t>(got));
    }
}

std::string ChildProcess::read_line(double timeout_s) {
    const std::uint64_t deadline = monotonic_us() + static_cast<std::uint64_t>(timeout_s * 1e6);
    for (;;) {
        const std::size_t end = out_.find('\n', line_start_);
        if (end != std::string::npos) {
            std::string line = out_.substr(line_start_, end - line_start_);
            line_start_ = end + 1;
            return line;
        }
        const std::uint64_t now = monotonic_us();
        if (now >= deadline || output_ < 0) return "";
        collect(static_cast<int>((deadline - now) / 1000) + 1);
    }
}

bool ChildProcess::wait(double timeout_s) {
    const std::uint64_t deadline = monotonic_us() + static_cast<std::uint64_t>(timeout_s * 1e6);
    bool in_time = true;
    while (output_ >= 0 || errors_ >= 0) {
        const std::uint64_t now = monotonic_us();
        if (now >= deadline) {
            in_time = false;
            kill(pid_, SIGKILL);
            break;
        }
        collect(static_cast<int>(std::min<std::uint64_t>((deadline - now) / 1000 + 1, 100)));
    }
    int status = 0;
    rusage usage{};
    wait4(pid_, &status, 0, &usage);
    wall_s_ = static_cast<double>(monotonic_us() - start_us_) / 1e6;
    cpu_s_ = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    peak_memory_kb_ = usage.ru_maxrss;
    exited_ = true;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    end_signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    close_input();
    return in_time;
}

SimulatorProcess::SimulatorProcess(const std::string& program, const std::vector<std::string>& args,
                                   const std::vector<std::string>& environment,
                                   const std::string& cwd)
    : process_(program, args, environment, cwd) {
    const std::string line = process_.read_line(10);
    const std::string prefix = "MPU_PORT=";
    if (line.rfind(prefix, 0) == 0) port_ = line.substr(prefix.size());
}

bool SimulatorProcess::finish(double timeout_s) {
    process_.close_input();
    return process_.wait(timeout_s);
}

bool SimulatorProcess::figures(d10sim::CableFigures& figures) const {
    return d10sim::read_traffic_line(process_.err(), figures);
}

std::vector<std::string> program_environment(const std::vector<std::string>& extra) {
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
    if (const char* home = std::getenv("HOME")) environment.push_back(std::string("HOME=") + home);
    for (const std::string& entry : extra) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        for (auto it = environment.begin(); it != environment.end();)
            it = it->rfind(name, 0) == 0 ? environment.erase(it) : it + 1;
        environment.push_back(entry);
    }
    return environment;
}

}  // namespace support
