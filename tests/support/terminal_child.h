// A program on a pseudo-terminal of its own, for the tests of what a user
// sees on a terminal.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// A program on a pseudo-terminal of its own (standard input, output and
// error, and its controlling terminal, so that ^C typed on it is Ctrl-C).
class TerminalChild {
  public:
    // `env`: NAME=VALUE entries on top of PATH and LC_ALL=C.UTF-8.
    TerminalChild(const std::string& program, std::vector<std::string> args, const std::string& dir,
                  const std::vector<std::string>& env_extra = {}) {
        EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            ioctl(slave_, TIOCSCTTY, 0);
            for (int fd : {0, 1, 2}) dup2(slave_, fd);
            close(master_);
            close(slave_);
            if (chdir(dir.c_str()) != 0) _exit(126);
            args.insert(args.begin(), program);
            std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
            env.insert(env.end(), env_extra.begin(), env_extra.end());
            execve(program.c_str(), pointers_of(args).data(), pointers_of(env).data());
            _exit(127);
        }
        close(slave_);
    }
    ~TerminalChild() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(master_);
    }
    TerminalChild(const TerminalChild&) = delete;
    TerminalChild& operator=(const TerminalChild&) = delete;

    // Reads what the program writes until `text` has come (true), or until
    // the program has ended or 30 s have passed (false).
    bool read_until(const std::string& text, int timeout_s = 30) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
        while (screen_.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd entry{master_, POLLIN, 0};
            if (poll(&entry, 1, 100) <= 0) continue;
            char buffer[4096];
            const ssize_t count = read(master_, buffer, sizeof buffer);
            if (count <= 0) return false;
            screen_.append(buffer, static_cast<std::size_t>(count));
        }
        return screen_.find(text) != std::string::npos;
    }
    // Types once the program waits for a key: its text comes before the
    // terminal leaves line mode, and a key typed in between would be echoed
    // by the line discipline (a busy machine makes that window wide).
    void type(const std::string& keys) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        termios settings{};
        while (tcgetattr(master_, &settings) == 0 && (settings.c_lflag & ICANON) != 0 &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // Ctrl-C typed now, whether the program reads keys or not: the line
    // discipline makes it SIGINT.
    void interrupt() const { EXPECT_EQ(write(master_, "\x03", 1), 1); }
    // Reads to the program's end; its exit code.
    int end(int timeout_s = 30) {
        // Never comes: reads until the terminal closes.
        read_until(std::string(1, '\0'), timeout_s);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& screen() const { return screen_; }

  private:
    static std::vector<char*> pointers_of(std::vector<std::string>& words) {
        std::vector<char*> list;
        for (std::string& word : words) list.push_back(word.data());
        list.push_back(nullptr);
        return list;
    }

    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    std::string screen_;
};
