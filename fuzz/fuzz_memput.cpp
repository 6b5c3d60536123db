// memput's check and whole loop on any dump file, against the simulated
// D-10: a file the check refuses sends nothing; of one it takes, every
// message that goes out is a run of the file's bytes from an F0 through
// the first F7 behind it, the messages go in file order (each sent again
// at most four times), nothing behind the first EOD or past the end of the
// file is sent, and load_dump returns.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <utility>

#include "d10/dump_file.h"
#include "d10/message.h"
#include "fuzz/fuzz_bench.h"
#include "host/dump_file.h"
#include "memput/memput.h"

using namespace midi;
using namespace host;
using namespace ports;
using namespace synth;
using namespace simstack;
using namespace memput;

namespace {

constexpr int SENDINGS_AT_MOST = 5;

struct Run {
    std::size_t begin;
    std::size_t end;  // one past the F7
};

// The messages a reader may take from the file, in order: from each F0
// through the first F7 behind it, none longer than the buffer, the last
// one an EOD.
std::vector<Run> messages_of(const std::uint8_t* data, std::size_t size) {
    std::vector<Run> runs;
    std::size_t at = 0;
    for (;;) {
        while (at < size && data[at] != d10::EXCLUSIVE) ++at;
        if (at == size) break;
        std::size_t end = at + 1;
        while (end < size && data[end] != d10::END_OF_EXCLUSIVE) ++end;
        if (end == size || end + 1 - at > d10::MAX_MESSAGE_BYTES) break;
        runs.push_back({at, end + 1});
        if (end + 1 - at > 4 && data[at + 4] == d10::EOD) break;
        at = end + 1;
    }
    return runs;
}

bool same_run(const Bytes& sending, const std::uint8_t* data, const Run& run) {
    return sending.size() == run.end - run.begin &&
           std::equal(sending.begin(), sending.end(), data + run.begin);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The name rule has a target of its own; here the file is simply named.
    const std::string path = quiet_process() + "/DUMP.INT";
    std::snprintf(dump_file_name, sizeof dump_file_name, "%s", path.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    write_whole_file(dump_file_name, data, size);
    FuzzBench bench{SynthSettings{}};
    const int file = check_dump();
    check(file != DUMP_UNOPENED, "check_dump opens the file");
    if (file == DUMP_WHOLE) load_dump();
    bench.settle();
    if (file != DUMP_WHOLE) check(bench.recorder.sent.empty(), "a refused file sends nothing");

    // Which message each sending is: the one before again (after ERR), or
    // the next. Two messages alike in a row make both possible, so every
    // reading that fits is followed.
    const std::vector<Run> runs = messages_of(data, size);
    std::set<std::pair<std::size_t, int>> readings = {
        {0, 0}};  // messages begun, sendings of the last
    const Bytes& sent = bench.recorder.sent;
    for (std::size_t at = 0; at < sent.size();) {
        check(sent[at] == d10::EXCLUSIVE, "every sending starts with F0");
        std::size_t end = at;
        while (end < sent.size() && sent[end] != d10::END_OF_EXCLUSIVE) ++end;
        check(end < sent.size(), "every sending ends with its F7");
        const Bytes sending(sent.begin() + static_cast<std::ptrdiff_t>(at),
                            sent.begin() + static_cast<std::ptrdiff_t>(end + 1));
        std::set<std::pair<std::size_t, int>> next;
        for (const auto& [message, sendings] : readings) {
            if (message > 0 && sendings < SENDINGS_AT_MOST &&
                same_run(sending, data, runs[message - 1]))
                next.insert({message, sendings + 1});
            if (message < runs.size() && same_run(sending, data, runs[message]))
                next.insert({message + 1, 1});
        }
        check(!next.empty(),
              "each sending is the file's next message, or the last one again (five sendings at "
              "most), "
              "and nothing behind the EOD or the end of the file goes out");
        readings = next;
        at = end + 1;
    }
    return 0;
}
