// Reading the synthesizer's memory back by data request (RQ1, then its DT1
// answer, ten attempts), for memcomp and memread: the ranges to read cut
// into requests, and the requests made, each one checked by its checksum
// and its address, and where it matters confirmed by a second answer.
#pragma once

#include <cstdint>
#include <vector>

#include "d10/memory_map.h"
#include "midi/exclusive.h"

namespace midi {

// Bytes by linear address.
struct Span {
    std::uint32_t start;
    std::uint32_t size;
    constexpr std::uint32_t end() const { return start + size; }
};

// One answer carries at most 256 data bytes, in one DT1 message or in
// several that follow on from each other; Roland's own units cut their
// dumps on 256-address boundaries (two steps of the middle address byte),
// and so do the requests here.
constexpr std::uint32_t REQUEST_BOUNDARY = 256;

// The spans cut on 256-address boundaries, in order.
std::vector<Span> cut_requests(const std::vector<Span>& spans);

// Requests in a row without a valid answer, each after its ten attempts
// (about 2.5 s), after which the synthesizer is taken to have gone (switched
// off, its cable pulled, a box on the cable that passes nothing more): the
// programs stop there instead of waiting through every request left.
constexpr int SILENT_REQUESTS = 3;

// What a request came to.
enum class ReadResult {
    read,        // an answer came, and where asked for, a second one agreed
    unanswered,  // no valid answer in ten attempts
    unsettled,   // answers came, but no two of them agreed
};

// The synthesizer at one unit (17 to 32).
class Reader {
  public:
    explicit Reader(int unit);

    // One request: `out` gets the bytes of a valid answer. A request is
    // sent again up to `attempts` times in all while no valid answer comes.
    ReadResult read(const Span& span, std::vector<std::uint8_t>& out,
                    int attempts = REQUEST_ATTEMPTS);
    // The span's earlier answers are in doubt (one differs from a file, or
    // two readings differ): it is read again until an answer agrees with
    // one before it, at most REQUEST_ATTEMPTS more times, and `agreed` gets
    // the bytes two answers agree on. `more_reads` counts the readings it
    // took.
    ReadResult confirm(const Span& span, std::vector<std::vector<std::uint8_t>> answers,
                       std::vector<std::uint8_t>& agreed, int& more_reads);

    // Requests made and answered so far.
    int requests() const { return requests_; }
    int answered() const { return answered_; }
    // RQ1 messages sent: more than requests() when an attempt failed.
    int attempts() const { return attempts_; }
    int unit() const { return unit_; }
    // The last SILENT_REQUESTS requests had no valid answer.
    bool gone_silent() const { return unanswered_in_row_ >= SILENT_REQUESTS; }

  private:
    int unit_;
    int requests_ = 0;
    int answered_ = 0;
    int attempts_ = 0;
    int unanswered_in_row_ = 0;
};

// Where the areas to read or compare lie: an area's records without the
// padding behind each (a tone's 10 bytes), for the bytes of `present`.
template <typename Present>
std::vector<Span> record_spans(const d10::Area& area, Present present) {
    std::vector<Span> spans;
    for (std::uint32_t record = 0; record < area.record_count; ++record) {
        const std::uint32_t start = d10::record_address(area, record);
        for (std::uint32_t at = start; at < start + area.record_bytes; ++at) {
            if (!present(at)) continue;
            if (!spans.empty() && spans.back().end() == at)
                ++spans.back().size;
            else
                spans.push_back({at, 1});
        }
    }
    return spans;
}

}  // namespace midi
