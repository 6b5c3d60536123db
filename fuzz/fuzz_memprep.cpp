// memprep's option handling and its verified transfer, on any set file and
// any unit option, against the simulated D-10 set to the unit the option
// names. Every DT1 sent is a valid message to that unit whose data are the
// bytes of the set file at their place: the record that belongs at its
// address. Every RQ1 asks for a record the transfer has written.
//
// The input: one byte of flags (bit 0: a patch set, else timbres; bit 1: no
// g word, so the summary screen comes and its question meets the end of
// the input), the option word up to a zero byte, then the set file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "d10/dump_file.h"
#include "d10/set_file.h"
#include "fuzz/fuzz_bench.h"
#include "memprep/memprep.h"

using namespace midi;
using namespace host;
using namespace ports;
using namespace synth;
using namespace simstack;
using namespace memprep;

namespace {

std::string scratch;

constexpr std::size_t OPTION_WORD_MAX = 24;

std::uint32_t linear(const Bytes& m, std::size_t at) {
    return m[at] * 16384u + m[at + 1] * 128u + m[at + 2];
}

struct Layout {
    std::uint32_t record_size;
    std::uint32_t records;
    std::uint32_t tones;
    std::uint32_t base;
};

// The offset in the set file of the record that belongs at this address
// with this size, or -1 when none does.
long record_offset(const Layout& set, std::uint32_t address, std::uint32_t size) {
    const auto records_at = static_cast<std::uint32_t>(d10::set_records_offset(set.records));
    if (size == set.record_size && address >= set.base && (address - set.base) % size == 0 &&
        (address - set.base) / size < set.records)
        return static_cast<long>(records_at + (address - set.base));
    const std::uint32_t tone_base = d10::TONE_MEMORY.start;
    const std::uint32_t stride = d10::TONE_STRIDE;
    if (size == d10::TONE_RECORD_BYTES && address >= tone_base &&
        (address - tone_base) % stride == 0 && (address - tone_base) / stride < set.tones)
        return static_cast<long>(records_at + set.records * set.record_size +
                                 (address - tone_base) / stride * size);
    return -1;
}

void check_message(const Bytes& m, const Layout& set, const std::uint8_t* file,
                   std::size_t file_size, std::uint8_t device) {
    const std::size_t n = m.size();
    check(n >= 10 && m[1] == 0x41 && m[2] == device && m[3] == 0x16,
          "messages go to the unit chosen");
    unsigned sum = 0;
    for (std::size_t i = 1; i + 1 < n; ++i) check(m[i] < 0x80, "messages hold data bytes only");
    for (std::size_t i = 5; i + 1 < n; ++i) sum += m[i];
    check(sum % 128 == 0, "messages carry their right checksum");
    const std::uint32_t address = linear(m, 5);
    if (m[4] == 0x11) {
        check(n == 13, "an RQ1 holds an address and a size");
        const long offset = record_offset(set, address, linear(m, 8));
        check(offset >= 0, "an RQ1 asks for a record of the set at its place");
        return;
    }
    check(m[4] == 0x12, "only DT1 and RQ1 messages are sent");
    const std::uint32_t size = static_cast<std::uint32_t>(n - 10);
    const long offset = record_offset(set, address, size);
    check(offset >= 0 && static_cast<std::size_t>(offset) + size <= file_size,
          "a DT1 holds a whole record of the set at its place");
    check(std::equal(m.begin() + 8, m.end() - 2, file + offset), "a DT1 holds the record's bytes");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch = quiet_process();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool patches = (data[0] & 1) != 0;
    const bool summary = (data[0] & 2) != 0;
    std::size_t at = 1;
    std::string word;
    while (at < size && data[at] != 0 && word.size() < OPTION_WORD_MAX)
        word += static_cast<char>(data[at++]);
    if (at < size && data[at] == 0) ++at;
    const std::uint8_t* file = data + at;
    const std::size_t file_size = size - at;
    const std::string path = scratch + (patches ? "/SET.ptc" : "/SET.tmb");
    write_whole_file(path.c_str(), file, file_size);

    const std::uint8_t device = expected_device_id({word});
    SynthSettings settings;
    settings.unit_device_id = device;
    FuzzBench bench{settings};
    device_id = d10::DEFAULT_DEVICE;
    program.skip_confirmation = 0;
    std::string program = "memprep", path_word = path, g = "g";
    std::vector<char*> argv = {program.data(), path_word.data(), word.data()};
    if (!summary) argv.push_back(g.data());
    argv.push_back(nullptr);
    const int code = memprep_main(static_cast<int>(argv.size() - 1), argv.data());
    check(code == 0 || code == 1, "a set file's run ends with 0, or 1 after an error report");
    check(device_id == device, "the unit option gives the unit");
    bench.settle();

    const int kind = patches ? d10::SET_KIND_PATCH : d10::SET_KIND_TIMBRE;
    const std::size_t records_at = d10::SET_RECORD_COUNT_OFFSET;
    const std::size_t tones_at = d10::SET_TONE_COUNT_OFFSET;
    const Layout set = {static_cast<std::uint32_t>(d10::set_record_bytes(kind)),
                        file_size > records_at ? file[records_at] : 0u,
                        file_size > tones_at ? file[tones_at] : 0u,
                        patches ? d10::PATCH_MEMORY.start : d10::TIMBRE_MEMORY.start};
    const d10::SplitStream split = d10::split_messages(bench.recorder.sent, 0);
    check(split.problems.empty(), "nothing is sent outside messages, and every message ends");
    std::size_t in_messages = 0;
    for (const d10::FramedMessage& message : split.messages) {
        in_messages += message.bytes.size();
        check_message(message.bytes, set, file, file_size, device);
    }
    check(in_messages == bench.recorder.sent.size(), "no real-time byte is sent");
    return 0;
}
