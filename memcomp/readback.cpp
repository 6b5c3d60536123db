#include "memcomp/readback.h"

#include <algorithm>

#include "d10/address.h"
#include "midi/exclusive.h"

namespace memcomp {

std::vector<Span> cut_requests(const std::vector<Span>& spans) {
    std::vector<Span> requests;
    for (const Span& span : spans) {
        std::uint32_t at = span.start;
        while (at < span.end()) {
            const std::uint32_t boundary = (at / REQUEST_BOUNDARY + 1) * REQUEST_BOUNDARY;
            const std::uint32_t end = std::min(span.end(), boundary);
            // Spans in one block, apart by bytes not compared, go as one
            // request: a request costs more than the few bytes between.
            if (!requests.empty() &&
                requests.back().start / REQUEST_BOUNDARY == at / REQUEST_BOUNDARY)
                requests.back().size = end - requests.back().start;
            else
                requests.push_back({at, end - at});
            at = end;
        }
    }
    return requests;
}

Reader::Reader(int unit) : unit_(unit) {
    device_id = static_cast<std::uint8_t>(DEFAULT_DEVICE_ID + unit - 17);
}

ReadResult Reader::read(const Span& span, std::vector<std::uint8_t>& out) {
    const d10::SevenBitAddress seven = d10::seven_bit_address(span.start);
    const Address address = {seven.high, seven.middle, seven.low};
    std::int16_t buffer[REQUEST_BOUNDARY];
    const auto count = static_cast<std::int16_t>(span.size);
    ++requests_;
    if (request_data_at(address, count, buffer) != count) return ReadResult::unanswered;
    ++answered_;
    out.assign(buffer, buffer + count);
    return ReadResult::read;
}

ReadResult Reader::confirm(const Span& span, std::vector<std::vector<std::uint8_t>> answers,
                           std::vector<std::uint8_t>& agreed, int& more_reads) {
    more_reads = 0;
    while (more_reads < REQUEST_ATTEMPTS) {
        std::vector<std::uint8_t> next;
        ++more_reads;
        if (read(span, next) != ReadResult::read) return ReadResult::unanswered;
        for (const auto& earlier : answers) {
            if (earlier == next) {
                agreed = std::move(next);
                return ReadResult::read;
            }
        }
        answers.push_back(std::move(next));
    }
    return ReadResult::unsettled;
}

}  // namespace memcomp
