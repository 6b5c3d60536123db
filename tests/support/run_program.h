// Runs one of the suite's programs as a user would: a child process with
// its own environment, keys on standard input, the screen captured as bytes.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ProgramRun {
    std::string out;  // standard output, byte for byte
    std::string err;
    int exit_code = -1;        // -1 when it had to be killed
    long peak_memory_kb = -1;  // the most resident memory it ever had
};

// `program` is a path; `env` entries are NAME=VALUE set on top of a clean
// base environment (PATH, HOME and LC_ALL=C for Shift-JIS screens unless
// given). The child runs in `cwd` (the dump file names are upper-cased,
// so tests name them relative to a directory of their own) and is killed
// after `timeout_s` seconds.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, const std::string& keys,
                       const std::string& cwd = "", int timeout_s = 60);

// Path of a built program: "memput" -> <build>/memput/memput.
std::string program_path(const std::string& name);

// A fresh empty directory for one test, removed by the destructor.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
