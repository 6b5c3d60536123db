// A JACK server of the test's own, started by the constructor and ended by
// the destructor. By default jackd on its dummy driver (no sound hardware
// needed), under a name no other test shares. Synchronous (-S): a client
// that is late on a loaded machine delays the cycle instead of losing its
// MIDI events in an xrun, as an asynchronous server does.
//
// With D10_JACK_SERVER=pipewire: PipeWire, as a desktop runs it, serving
// the JACK API through its own libjack. Its default configuration drives
// the graph from a dummy driver, so it needs no sound hardware, no session
// manager and no D-Bus; it runs in a runtime directory of the test's own,
// which is what keeps servers of parallel tests apart. The test's process
// must itself run on PipeWire's libjack (ctest's pipewire tests set
// LD_LIBRARY_PATH; by hand: D10_JACK_SERVER=pipewire pw-jack
// build/tests/test_jack), and every program it starts gets the same.
#pragma once

#include <jack/jack.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ports/jack_port.h"
#include "support/child_process.h"
#include "support/run_program.h"

class JackServer {
  public:
    // PipeWire rather than jackd.
    static bool pipewire() {
        const char* server = std::getenv("D10_JACK_SERVER");
        return server != nullptr && std::strcmp(server, "pipewire") == 0;
    }
    // The server's path, or empty where it is not installed.
    static std::string server_path() {
        for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
            const std::string path = std::string(dir) + (pipewire() ? "pipewire" : "jackd");
            if (access(path.c_str(), X_OK) == 0) return path;
        }
        return "";
    }

    JackServer() {
        const std::string server = server_path();
        if (server.empty()) return;
        if (pipewire())
            start_pipewire(server);
        else
            start_jackd(server);
    }
    ~JackServer() {
        if (!process_) return;
        // The end the server is asked for: jackd takes its name out of the
        // registry.
        process_->signal(SIGTERM);
        process_->wait(10);
    }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool ready() const { return ready_; }
    // The programs' environment with this server in it.
    std::vector<std::string> environment(std::vector<std::string> extra) const {
        if (pipewire()) {
            extra.push_back("XDG_RUNTIME_DIR=" + runtime_->path());
            extra.push_back(library_path());
            extra.push_back(PIPEWIRE_LEAKS);
        } else {
            extra.push_back("JACK_DEFAULT_SERVER=" + name_);
        }
        return support::program_environment(extra);
    }
    // The programs' environment with the same libjack and no server to
    // reach.
    static std::vector<std::string> nowhere(std::vector<std::string> extra) {
        if (pipewire()) {
            extra.push_back("XDG_RUNTIME_DIR=/nonexistent/d10test-" + std::to_string(getpid()));
            extra.push_back(library_path());
            extra.push_back(PIPEWIRE_LEAKS);
        } else {
            extra.push_back("JACK_DEFAULT_SERVER=d10test-none-" + std::to_string(getpid()));
        }
        return extra;
    }
    std::string log() const {
        return why_ + (process_ ? process_->err() + process_->out() : std::string());
    }

  private:
    // In a sanitizer build: PipeWire's libjack leaks what it allocates for
    // a port (support/pipewire-jack.supp says what), which is not ours; the
    // list of suppressions used is not printed, so that a program's standard
    // error stays its own lines.
    static constexpr const char* PIPEWIRE_LEAKS =
        "LSAN_OPTIONS=print_suppressions=0:suppressions=" D10_SOURCE_DIR
        "/tests/support/pipewire-jack.supp";

    // jackd keeps a machine-wide registry of eight servers, and frees the
    // place of one that died unasked only when a server of the same name
    // starts: a few fixed names, so that none is left over for good. A
    // name in use (another test, another checkout's tests) makes the new
    // server end at once: the next name is tried, and one that clashed a
    // moment ago is tried again later.
    void start_jackd(const std::string& jackd) {
        for (int attempt = 0; attempt < 24 && !ready_; ++attempt) {
            name_ = "d10test-" + std::to_string(attempt % 8);
            if (attempt >= 8) std::this_thread::sleep_for(std::chrono::milliseconds(500));
            // The test's own process (which waits for the server here) and
            // every program it starts find the server by this name.
            setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
            process_ = std::make_unique<support::ChildProcess>(
                jackd,
                std::vector<std::string>{"-S", "-r", "-d", "dummy", "-r", "48000", "-p", "256"},
                environment({}));
            if (answers()) {
                // What answered may be another test's server of this name,
                // which ours then gives way to.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                ready_ = !ended(process_->pid());
            }
            if (!ready_) process_.reset();
        }
    }

    void start_pipewire(const std::string& pipewire) {
        if (std::strstr(jack_get_version_string(), "PipeWire") == nullptr) {
            why_ =
                "D10_JACK_SERVER=pipewire, but the test runs on jackd's libjack (run it with "
                "pw-jack) ";
            return;
        }
        runtime_ = std::make_unique<TempDir>();
        // The test's own process reaches the server here too.
        setenv("XDG_RUNTIME_DIR", runtime_->path().c_str(), 1);
        unsetenv("PIPEWIRE_REMOTE");
        process_ = std::make_unique<support::ChildProcess>(pipewire, std::vector<std::string>{},
                                                           environment({}));
        ready_ = answers();
        if (!ready_) why_ = "pipewire did not answer: ";
    }

    // The server takes clients, before it has ended or 20 s have passed.
    bool answers() const {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::vector<ports::JackPortEntry> ports;
        std::string error;
        while (std::chrono::steady_clock::now() < give_up && !ended(process_->pid())) {
            if (ports::list_jack_ports(ports, error)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // PipeWire's libjack, as the test's process has it.
    static std::string library_path() {
        const char* path = std::getenv("LD_LIBRARY_PATH");
        return std::string("LD_LIBRARY_PATH=") + (path != nullptr ? path : "");
    }

    // The process has ended (it is a zombie until it is waited for).
    static bool ended(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t paren = line.rfind(')');
        return paren == std::string::npos || paren + 2 >= line.size() || line[paren + 2] == 'Z';
    }

    std::string name_;
    std::unique_ptr<TempDir> runtime_;
    std::unique_ptr<support::ChildProcess> process_;
    bool ready_ = false;
    std::string why_;
};
