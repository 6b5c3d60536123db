// The state file: a magic header and a version, the interface's state, the
// table of memory areas the image was taken with, then each area's bytes.
// Numbers are little-endian.
//
//   0   "D10SIMST"
//   8   version (1)
//   9   thru on (0/1), exclusive messages to the host (0/1)
//  11   number of areas n
//  12   n x (start, size), 4 bytes each
//   ..  the areas' bytes, in table order
#include "simstack/state_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "host/catalog.h"
#include "simstack/held_state.h"

namespace simstack {

using namespace host;
using namespace ports;
using namespace synth;

namespace {

constexpr char MAGIC[8] = {'D', '1', '0', 'S', 'I', 'M', 'S', 'T'};
constexpr std::uint8_t VERSION = 1;
constexpr std::size_t AREA_COUNT = d10::d10_memory_areas.size();

constexpr std::size_t file_size() {
    std::size_t size = sizeof MAGIC + 1 + 2 + 1 + AREA_COUNT * 8;
    for (const d10::Area& area : d10::d10_memory_areas) size += area.size();
    return size;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t get_u32(const std::uint8_t* in) {
    return std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8 | std::uint32_t{in[2]} << 16 |
           std::uint32_t{in[3]} << 24;
}

bool fail(std::string& error, const char* text) {
    error = text;
    return false;
}

bool fail_errno(std::string& error) {
    return fail(error, std::strerror(errno));
}

}  // namespace

std::vector<std::uint8_t> sim_state_image(const SynthMemory& memory,
                                          const InterfaceState& interface) {
    std::vector<std::uint8_t> image(MAGIC, MAGIC + sizeof MAGIC);
    image.push_back(VERSION);
    image.push_back(interface.thru_on ? 1 : 0);
    image.push_back(interface.exclusive_to_host ? 1 : 0);
    image.push_back(static_cast<std::uint8_t>(AREA_COUNT));
    for (const d10::Area& area : d10::d10_memory_areas) {
        put_u32(image, area.start);
        put_u32(image, area.size());
    }
    for (const d10::Area& area : d10::d10_memory_areas)
        for (std::uint32_t i = 0; i < area.size(); ++i)
            image.push_back(memory.read(area.start + i));
    return image;
}

bool save_sim_state(const std::string& path, const SynthMemory& memory,
                    const InterfaceState& interface, std::string& error) {
    return replace_state_file(path, sim_state_image(memory, interface), false, error) >= 0;
}

bool load_sim_state(const std::string& path, SynthMemory& memory, InterfaceState& interface,
                    std::string& error) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return fail_errno(error);
    // One byte more than a state file holds tells a longer file.
    std::vector<std::uint8_t> image(file_size() + 1);
    const std::size_t length = std::fread(image.data(), 1, image.size(), file.get());
    if (std::ferror(file.get())) return fail_errno(error);
    image.resize(length);

    if (length < sizeof MAGIC || std::memcmp(image.data(), MAGIC, sizeof MAGIC) != 0)
        return fail(error, host::tool_text("not a simulator state file"));
    if (length > sizeof MAGIC && image[sizeof MAGIC] != VERSION) {
        error = host::formatted(host::tool_text("simulator state file of version %u, not %u"),
                                static_cast<unsigned>(image[sizeof MAGIC]),
                                static_cast<unsigned>(VERSION));
        return false;
    }
    if (length < file_size()) return fail(error, host::tool_text("truncated simulator state file"));
    if (length > file_size())
        return fail(error, host::tool_text("simulator state file longer than its content"));

    const std::uint8_t* at = image.data() + sizeof MAGIC + 1;
    if (at[0] > 1 || at[1] > 1) return fail(error, host::tool_text("damaged simulator state file"));
    const InterfaceState read_interface{at[0] == 1, at[1] == 1};
    at += 2;
    if (*at++ != AREA_COUNT)
        return fail(error, host::tool_text("simulator state file of another memory layout"));
    for (const d10::Area& area : d10::d10_memory_areas) {
        if (get_u32(at) != area.start || get_u32(at + 4) != area.size())
            return fail(error, host::tool_text("simulator state file of another memory layout"));
        at += 8;
    }
    SynthMemory read_memory;
    for (const d10::Area& area : d10::d10_memory_areas)
        for (std::uint32_t i = 0; i < area.size(); ++i) {
            if (*at > 0x7F) return fail(error, host::tool_text("damaged simulator state file"));
            read_memory.write(area.start + i, *at++);
        }
    memory = read_memory;
    interface = read_interface;
    return true;
}

}  // namespace simstack
