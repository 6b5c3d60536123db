// memgrab's reception on any stream of bytes from the synthesizer, given in
// the turns of a handshake (each turn ends at an F7) and followed by valid
// EOD messages so that the reception ends. The dump file only ever holds
// whole messages that pass every test of the reception rules, each as it
// came, in order, never the same message twice in a row (a repetition after
// a lost ACK); the last is the one EOD; the totals shown are the file's
// size and its number of messages.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_bench.h"
#include "memgrab/memgrab.h"

using namespace midi;
using namespace host;
using namespace ports;
using namespace synth;
using namespace simstack;
using namespace memgrab;

namespace {

// Two EOD messages always end a reception: the first may meet a message
// left unfinished and be refused with it.
constexpr int EODS = 2;

std::string dump_path;

std::vector<Bytes> turns_of(const std::uint8_t* data, std::size_t size) {
    std::vector<Bytes> turns(1);
    for (std::size_t i = 0; i < size; ++i) {
        turns.back().push_back(data[i]);
        if (data[i] == 0xF7 && i + 1 < size) turns.emplace_back();
    }
    return turns;
}

// A message as the reception rules accept it: the head of unit 17, data
// bytes only, the buffer's size at most; a WSD of address, size and
// checksum, a DAT with a checksum byte, each with a right sum; an EOD
// with nothing behind its command.
bool acceptable(const Bytes& m) {
    const std::size_t n = m.size();
    if (n < 6 || n > MESSAGE_CAPACITY || m[0] != 0xF0 || m[n - 1] != 0xF7) return false;
    if (m[1] != 0x41 || m[2] != 0x10 || m[3] != 0x16) return false;
    for (std::size_t i = 1; i + 1 < n; ++i)
        if (m[i] >= 0x80) return false;
    if (m[4] == 0x45) return n == 6;
    if (m[4] == 0x40 && n != 13) return false;
    if (m[4] != 0x40 && (m[4] != 0x42 || n < 7)) return false;
    unsigned sum = 0;
    for (std::size_t i = 5; i + 1 < n; ++i) sum += m[i];
    return sum % 128 == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    dump_path = quiet_process() + "/DUMP.INT";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ScriptedSynth synth(turns_of(data, size), EODS);
    Mpu401 mpu(synth, InterfaceState{false, true});
    set_machine_services(&mpu);
    FILE* stream = std::fopen(dump_path.c_str(), "wb");
    check(stream != nullptr, "the dump file opens");
    const int result = receive_dump(stream);
    check(std::fclose(stream) == 0, "the dump file closes");
    set_machine_services(nullptr);
    check(result == 0 && program.dump_done, "the reception ends with its EOD");

    const Bytes file = read_whole_file(dump_path.c_str());
    check(program.total_bytes == static_cast<std::int64_t>(file.size()),
          "the byte total is the file's size");
    // The bytes that reached the computer: the interface keeps real-time
    // bytes away.
    Bytes stream_in;
    for (std::uint8_t byte : synth.offered)
        if (byte < 0xF8) stream_in.push_back(byte);

    std::size_t messages = 0;
    std::size_t searched_from = 0;
    Bytes previous;
    for (std::size_t at = 0; at < file.size();) {
        std::size_t end = at;
        while (end < file.size() && file[end] != 0xF7) ++end;
        check(end < file.size(), "the file ends with a whole message");
        const Bytes message(file.begin() + static_cast<std::ptrdiff_t>(at),
                            file.begin() + static_cast<std::ptrdiff_t>(end + 1));
        check(acceptable(message), "every message in the file passes the reception rules");
        check(message != previous, "a repetition of the message just written is not written");
        previous = message;
        const bool eod = message[4] == 0x45;
        check(eod == (end + 1 == file.size()), "the one EOD is the last message");
        const auto found =
            std::search(stream_in.begin() + static_cast<std::ptrdiff_t>(searched_from),
                        stream_in.end(), message.begin(), message.end());
        check(found != stream_in.end(), "every message is written as it came, in order");
        searched_from = static_cast<std::size_t>(found - stream_in.begin()) + message.size();
        ++messages;
        at = end + 1;
    }
    check(messages > 0, "the EOD is written");
    check(program.block_number - 1 == static_cast<std::int64_t>(messages),
          "the block count is the file's messages");
    return 0;
}
