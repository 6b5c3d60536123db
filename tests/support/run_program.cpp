#include "support/run_program.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/child_process.h"

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, const std::string& keys,
                       const std::string& cwd, int timeout_s) {
    support::ChildProcess child(program, args, support::program_environment(env), cwd);
    // Keys go in whole and standard input ends behind them; the programs
    // read them one at a time.
    child.send_input(keys);
    child.close_input();
    child.wait(timeout_s);
    ProgramRun run;
    run.out = child.out();
    run.err = child.err();
    run.exit_code = child.exit_code();
    run.peak_memory_kb = child.peak_memory_kb();
    return run;
}

std::string program_path(const std::string& name) {
    return std::string(D10_BINARY_DIR) + "/" + name + "/" + name;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "d10test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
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
