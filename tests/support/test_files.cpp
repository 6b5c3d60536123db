// The tests' files on every system: a directory of a test's own, whole
// files read and written, where a built program is.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "support/run_program.h"

std::string program_path(const std::string& name) {
    return std::string(D10_BINARY_DIR) + "/" + name + "/" + name;
}

TempDir::TempDir() {
    // A name no one else has, made by this call alone (as mkdtemp does).
    std::random_device seed;
    std::mt19937_64 numbers(seed());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "d10test-%016llx",
                      static_cast<unsigned long long>(numbers()));
        std::error_code error;
        if (std::filesystem::create_directory(base / name, error)) {
            path_ = (base / name).generic_string();
            return;
        }
    }
    throw std::runtime_error("no temporary directory could be made");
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
