#include "d10/memory_map.h"

#include <cstring>
#include <iterator>

namespace d10 {

namespace {

constexpr bool areas_ascending() {
    for (std::size_t i = 1; i < std::size(memory_areas); ++i)
        if (memory_areas[i].start < memory_areas[i - 1].end()) return false;
    return true;
}
static_assert(areas_ascending(), "memory areas must ascend without overlap");

}  // namespace

const Area* find_area(std::uint32_t linear) {
    for (const Area& area : memory_areas)
        if (linear >= area.start && linear < area.end()) return &area;
    return nullptr;
}

const Area* find_area_by_key(const char* key) {
    for (const Area& area : memory_areas)
        if (std::strcmp(area.key, key) == 0) return &area;
    return nullptr;
}

std::uint32_t handshake_dump_bytes() {
    std::uint32_t total = 0;
    for (const DumpRun& run : handshake_dump_runs) total += run.size;
    return total;
}

bool in_handshake_dump(std::uint32_t linear) {
    for (const DumpRun& run : handshake_dump_runs)
        if (linear >= run.start && linear < run.end()) return true;
    return false;
}

}  // namespace d10
