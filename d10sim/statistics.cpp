#include "d10sim/statistics.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace d10sim {

namespace {

constexpr const char* TRAFFIC_PREFIX = "d10sim: traffic:";
constexpr const char* VIRTUAL_PREFIX = "virtual:";

using Fields = std::vector<std::pair<const char*, std::uint64_t*>>;

Fields traffic_fields(CableFigures& f) {
    return {{"to_synth_bytes", &f.to_synth_bytes},
            {"from_synth_bytes", &f.from_synth_bytes},
            {"sensing_bytes", &f.sensing_bytes},
            {"synth_delays_us", &f.synth_delays_us},
            {"first_us", &f.first_us},
            {"last_us", &f.last_us},
            {"wire_limit_us", &f.wire_limit_us}};
}

Fields virtual_fields(VirtualFigures& f) {
    return {{"run_us", &f.run_us},
            {"first_us", &f.cable.first_us},
            {"last_us", &f.cable.last_us},
            {"to_synth_bytes", &f.cable.to_synth_bytes},
            {"from_synth_bytes", &f.cable.from_synth_bytes},
            {"wire_limit_us", &f.cable.wire_limit_us},
            {"wall_us", &f.wall_us},
            {"cpu_us", &f.cpu_us}};
}

std::string write_line(const char* prefix, const Fields& fields) {
    std::string line = prefix;
    for (const auto& [key, value] : fields)
        line += std::string(" ") + key + "=" + std::to_string(*value);
    return line + "\n";
}

bool read_line(const std::string& text, const char* prefix, const Fields& fields) {
    std::size_t start = text.find(prefix);
    // The prefix begins a line.
    while (start != std::string::npos && start != 0 && text[start - 1] != '\n')
        start = text.find(prefix, start + 1);
    if (start == std::string::npos) return false;
    const std::size_t end = text.find('\n', start);
    const std::string line =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start) + " ";
    for (const auto& [key, value] : fields) {
        const std::string wanted = std::string(" ") + key + "=";
        const std::size_t at = line.find(wanted);
        if (at == std::string::npos) return false;
        const char* digits = line.c_str() + at + wanted.size();
        char* after = nullptr;
        *value = std::strtoull(digits, &after, 10);
        if (after == digits || *after != ' ') return false;
    }
    return true;
}

}  // namespace

std::string traffic_line(const CableFigures& figures) {
    CableFigures copy = figures;
    return write_line(TRAFFIC_PREFIX, traffic_fields(copy));
}

std::string virtual_line(const VirtualFigures& figures) {
    VirtualFigures copy = figures;
    return write_line(VIRTUAL_PREFIX, virtual_fields(copy));
}

bool read_traffic_line(const std::string& text, CableFigures& figures) {
    CableFigures read;
    if (!read_line(text, TRAFFIC_PREFIX, traffic_fields(read))) return false;
    figures = read;
    return true;
}

bool read_virtual_line(const std::string& text, VirtualFigures& figures) {
    VirtualFigures read;
    if (!read_line(text, VIRTUAL_PREFIX, virtual_fields(read))) return false;
    figures = read;
    return true;
}

}  // namespace d10sim
