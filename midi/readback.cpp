#include "midi/readback.h"

#include <algorithm>

#include "d10/address.h"
#include "d10/dump_file.h"
#include "midi/exclusive.h"
#include "midi/mpu.h"

namespace midi {

namespace {

constexpr int PASSED_OVER_LIMIT = 16;  // messages passed over in one search, at most
// Bytes of one message passed over, counted for the bound.
constexpr int MAX_MESSAGE_BYTES = static_cast<int>(d10::MAX_MESSAGE_BYTES);

// One DT1 of the answer: the message for `at` with one to `room` data bytes
// and a right checksum. A unit may answer a request in several messages
// (the D-10 cuts its answers at 256 data bytes; other units and interfaces
// cut them smaller), so the length is the message's own, up to its F7.
// Any other message that comes first (a late answer to an earlier request,
// another unit's, another maker's) is read to its end and passed over,
// bounded as the search for one answer is.
bool receive_part(std::uint32_t at, std::uint32_t room, std::vector<std::uint8_t>& data) {
    const d10::SevenBitAddress seven = d10::seven_bit_address(at);
    const std::int16_t expected[7] = {d10::MANUFACTURER, device_id,    d10::MODEL, d10::DT1,
                                      seven.high,        seven.middle, seven.low};
    int idle_reads = 0;
    int other_reads = 0;
    const auto spend = [&](std::int16_t value) {
        if (value < 0) return ++idle_reads < REPLY_SEARCH_LIMIT;
        return ++other_reads < REPLY_SEARCH_LIMIT + PASSED_OVER_LIMIT * MAX_MESSAGE_BYTES;
    };

    // The next byte. A read that times out counts for the bound and is
    // passed over, inside a message too: the interface takes real-time
    // bytes (active sensing, a clock that a merger puts in) out of an
    // answer, and the time each stood in it on the cable is a gap between
    // two of its bytes, not its end. -1 once the bound is spent.
    const auto next = [&]() -> std::int16_t {
        for (;;) {
            const std::int16_t value = mpu_read();
            if (value >= 0 || !spend(value)) return value;
        }
    };

    std::int16_t value = next();
    for (int passed = 0; passed <= PASSED_OVER_LIMIT; ++passed) {
        while (value != d10::EXCLUSIVE) {
            if (value < 0 || !spend(value)) return false;
            value = next();
        }
        int matched = 0;
        for (; matched < 7; ++matched) {
            value = next();
            if (value != expected[matched]) break;
        }
        if (matched < 7) {
            while (value != d10::END_OF_EXCLUSIVE && value != d10::EXCLUSIVE) {
                if (value < 0 || !spend(value)) return false;
                value = next();
            }
            if (value == d10::END_OF_EXCLUSIVE) value = next();
            continue;
        }
        // The data bytes and the checksum up to the F7; a status byte or
        // more bytes than asked for break the answer.
        std::vector<std::uint8_t> body;
        d10::ChecksumSum sum;
        sum.add(&expected[4], 3);
        while ((value = next()) != d10::END_OF_EXCLUSIVE) {
            if (value < 0 || value > 0x7F || body.size() > room) return false;
            body.push_back(static_cast<std::uint8_t>(value));
            sum.add(value);
        }
        if (body.size() < 2 || !sum.closes()) return false;
        data.assign(body.begin(), body.end() - 1);
        return true;
    }
    return false;
}

// The whole answer to one request: its parts in address order.
bool receive_answer(const Span& span, std::vector<std::uint8_t>& out) {
    out.clear();
    std::vector<std::uint8_t> part;
    while (out.size() < span.size) {
        const auto got = static_cast<std::uint32_t>(out.size());
        if (!receive_part(span.start + got, span.size - got, part)) return false;
        out.insert(out.end(), part.begin(), part.end());
    }
    return true;
}

}  // namespace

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
    device_id = static_cast<std::uint8_t>(d10::DEFAULT_DEVICE + unit - 17);
}

ReadResult Reader::read(const Span& span, std::vector<std::uint8_t>& out, int attempts) {
    const d10::SevenBitAddress seven = d10::seven_bit_address(span.start);
    const Address address = {seven.high, seven.middle, seven.low};
    const auto count = static_cast<std::int16_t>(span.size);
    ++requests_;
    // No pause between attempts: what a failed attempt left in the
    // interface is passed over by the next one's search.
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        ++attempts_;
        send_rq1(address, count);
        if (receive_answer(span, out)) {
            ++answered_;
            unanswered_in_row_ = 0;
            return ReadResult::read;
        }
    }
    ++unanswered_in_row_;
    return ReadResult::unanswered;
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

}  // namespace midi
