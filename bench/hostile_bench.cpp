// Each tool that reads a bank file, on 16 MiB hostile files (the most the
// tools accept): wall time and peak memory, for docs/hardware.md. A file
// of a million problems must cost time that grows with its size alone and
// memory within the bound the documentation states.
//
//   hostile_bench [--runs N]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/runs_option.h"
#include "host/command_line.h"

namespace {

constexpr std::size_t FILE_BYTES = 16u << 20;

std::string repeated(const std::string& unit, std::size_t size) {
    std::string out;
    out.reserve(size);
    while (out.size() + unit.size() <= size) out += unit;
    return out;
}

std::string midi_file(const std::string& event) {
    const std::string events = repeated(event, FILE_BYTES - 22);
    std::string file = std::string("MThd\0\0\0\6\0\0\0\1\1\xF4", 14) + "MTrk";
    for (int shift = 24; shift >= 0; shift -= 8)
        file += static_cast<char>((events.size() >> shift) & 0xFF);
    return file + events;
}

// A DT1 of one byte to tone memory (08 00 00 on), as a librarian that
// sends byte by byte writes it.
std::string one_byte_dt1s() {
    std::string out;
    for (std::uint32_t n = 0; out.size() + 11 <= FILE_BYTES; ++n) {
        const std::uint32_t address = 0x08u << 14 | (n % 8192);
        const std::uint8_t body[] = {static_cast<std::uint8_t>(address >> 14 & 0x7F),
                                     static_cast<std::uint8_t>(address >> 7 & 0x7F),
                                     static_cast<std::uint8_t>(address & 0x7F),
                                     static_cast<std::uint8_t>(n % 100)};
        unsigned sum = 0;
        for (std::uint8_t b : body) sum += b;
        out += std::string("\xF0\x41\x10\x16\x12", 5);
        out.append(reinterpret_cast<const char*>(body), sizeof body);
        out += static_cast<char>((128 - sum % 128) % 128);
        out += '\xF7';
    }
    return out;
}

struct Figures {
    double wall_s;
    long peak_kb;
    int status;
};

Figures run(const std::vector<std::string>& args) {
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {wall, usage.ru_maxrss,
            WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = bench::take_runs_option(argc, argv, 3);
    argc = host::take_standard_options(
        "hostile_bench", argc, argv,
        "Usage: hostile_bench [--runs N]\n"
        "Times memlist, memlist --json, memconv and memcomp on 16 MiB hostile bank\n"
        "files and shows each run's wall time and peak memory (least/median/greatest\n"
        "of N runs, default 3).\n");
    if (argc != 1) {
        std::fprintf(stderr, "hostile_bench: unknown arguments\nTry 'hostile_bench --help'.\n");
        return 1;
    }
    char dir_template[] = "/tmp/hostile_bench-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (dir == nullptr) {
        std::perror("hostile_bench: mkdtemp");
        return 1;
    }
    // Made one at a time and dropped before the tools run: a child's peak
    // counts what it had from the bench before its exec.
    const struct {
        const char* name;
        const char* what;
        std::string (*content)();
    } files[] = {
        {"f0.syx", "F0 bytes: a message cut short at every byte",
         [] { return std::string(FILE_BYTES, '\xF0'); }},
        {"empty.syx", "F0 F7: empty messages", [] { return repeated("\xF0\xF7", FILE_BYTES); }},
        {"other.syx", "F0 43 F7: another maker's messages, kept",
         [] { return repeated("\xF0\x43\xF7", FILE_BYTES); }},
        {"dt1.syx", "one-byte DT1s to tone memory", one_byte_dt1s},
        {"escapes.mid", "F7 01 F8 escapes in a MIDI file",
         [] { return midi_file(std::string("\x00\xF7\x01\xF8", 4)); }},
        {"empty.mid", "F0 F7 events in a MIDI file",
         [] { return midi_file(std::string("\x00\xF0\x01\xF7", 4)); }},
        {"newlines.d10", "line feeds behind a text form's first line",
         [] { return "# D-10 bank text\n" + std::string(FILE_BYTES - 17, '\n'); }},
        {"nested.json", "[ nested 8 million deep in a JSON bank",
         [] { return std::string(FILE_BYTES / 2, '[') + std::string(FILE_BYTES / 2, ']'); }},
    };
    const std::string bin = D10_BINARY_DIR;
    const struct {
        const char* label;
        std::vector<std::string> args;  // the file and the output are added
        bool output;
    } tools[] = {
        {"memlist", {bin + "/memlist/memlist"}, false},
        {"memlist --json", {bin + "/memlist/memlist", "--json"}, false},
        {"memconv --force", {bin + "/memconv/memconv", "--force"}, true},
        {"memcomp", {bin + "/memcomp/memcomp"}, false},
    };
    std::printf(
        "16 MiB hostile files, %d runs: wall time in s, peak memory in MiB "
        "(least/median/greatest)\n\n",
        runs);
    std::printf("| file | tool | wall s | peak MiB | exit |\n|---|---|---|---|---|\n");
    for (const auto& file : files) {
        const std::string path = std::string(dir) + "/" + file.name;
        std::ofstream(path, std::ios::binary) << file.content();
        for (const auto& tool : tools) {
            std::vector<double> walls, peaks;
            int status = 0;
            for (int n = 0; n < runs; ++n) {
                std::vector<std::string> args = tool.args;
                args.push_back(path);
                if (tool.output) args.push_back(std::string(dir) + "/out.mid");
                const Figures figures = run(args);
                walls.push_back(figures.wall_s);
                peaks.push_back(static_cast<double>(figures.peak_kb) / 1024);
                status = figures.status;
            }
            std::sort(walls.begin(), walls.end());
            std::sort(peaks.begin(), peaks.end());
            std::printf("| %s | %s | %.2f/%.2f/%.2f | %.0f/%.0f/%.0f | %d |\n", file.what,
                        tool.label, walls.front(), walls[walls.size() / 2], walls.back(),
                        peaks.front(), peaks[peaks.size() / 2], peaks.back(), status);
            std::fflush(stdout);
        }
        std::remove(path.c_str());
    }
    std::remove((std::string(dir) + "/out.mid").c_str());
    rmdir(dir);
    return 0;
}
