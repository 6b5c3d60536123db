#include "midi/exclusive.h"
#include "midi/mpu.h"

namespace midi {

std::int16_t request_data(const Address& address, std::int16_t count, std::int16_t* buffer) {
    // No pause between attempts: whatever a failed attempt left in the
    // interface is met by the next one's search for the F0.
    for (int attempt = 1; attempt <= REQUEST_ATTEMPTS; ++attempt) {
        send_rq1(address, count);
        const std::int16_t received = receive_dt1(count, buffer);
        if (received != 0) return received;
    }
    return 0;
}

std::int16_t receive_dt1(std::int16_t count, std::int16_t* buffer) {
    // Other traffic and reads that timed out ahead of the answer count alike.
    // An F7 first means the tail of a message already given up on.
    std::int16_t value = mpu_read();
    for (int reads = 1;
         value != EXCLUSIVE_START && value != EXCLUSIVE_END && reads < REPLY_SEARCH_LIMIT; ++reads)
        value = mpu_read();
    if (value != EXCLUSIVE_START) return 0;

    if (mpu_read() != MANUFACTURER_ID) return 0;
    if (mpu_read() != device_id) return 0;
    if (mpu_read() != MODEL_ID) return 0;
    if (mpu_read() != CMD_DT1) return 0;

    // The answer's length is not announced: exactly `count` data bytes must
    // stand between the address and the checksum. A read that times out in
    // here is taken like a byte; the end and sum tests catch it.
    std::int32_t sum = 0;
    for (int i = 0; i < 3; ++i) sum += mpu_read();
    for (std::int16_t i = 0; i < count; ++i) {
        buffer[i] = mpu_read();
        sum += buffer[i];
    }
    sum += mpu_read();
    if (mpu_read() != EXCLUSIVE_END) return 0;
    if (sum % 128 != 0) return 0;
    return count;
}

std::int16_t request_data_at(const Address& address, std::int16_t count, std::int16_t* buffer) {
    for (int attempt = 1; attempt <= REQUEST_ATTEMPTS; ++attempt) {
        send_rq1(address, count);
        const std::int16_t received = receive_dt1_at(address, count, buffer);
        if (received != 0) return received;
    }
    return 0;
}

std::int16_t receive_dt1_at(const Address& address, std::int16_t count, std::int16_t* buffer) {
    const std::int16_t expected[7] = {MANUFACTURER_ID, device_id,      MODEL_ID,   CMD_DT1,
                                      address.high,    address.middle, address.low};
    // Reads that time out bound the wait for the answer as in receive_dt1;
    // the bytes of the messages passed over are bounded apart.
    int idle_reads = 0;
    int other_reads = 0;
    const auto spend = [&](std::int16_t value) {
        if (value < 0) return ++idle_reads < REPLY_SEARCH_LIMIT;
        return ++other_reads < REPLY_SEARCH_LIMIT + PASSED_OVER_LIMIT * MAX_MESSAGE_BYTES;
    };

    std::int16_t value = mpu_read();
    for (int passed = 0; passed <= PASSED_OVER_LIMIT; ++passed) {
        while (value != EXCLUSIVE_START) {
            if (!spend(value)) return 0;
            value = mpu_read();
        }
        int matched = 0;
        for (; matched < 7; ++matched) {
            value = mpu_read();
            if (value != expected[matched]) break;
        }
        if (matched < 7) {
            // Another maker's, unit's or kind's message, or an answer for
            // another address: read to its end and passed over. An F0 in
            // it starts the next message.
            while (value != EXCLUSIVE_END && value != EXCLUSIVE_START) {
                if (!spend(value)) return 0;
                value = mpu_read();
            }
            if (value == EXCLUSIVE_END) value = mpu_read();
            continue;
        }

        // From here as in receive_dt1: exactly `count` data bytes, the
        // checksum, the F7; a read that times out is taken like a byte.
        std::int32_t sum = address.high + address.middle + address.low;
        for (std::int16_t i = 0; i < count; ++i) {
            buffer[i] = mpu_read();
            sum += buffer[i];
        }
        sum += mpu_read();
        if (mpu_read() != EXCLUSIVE_END) return 0;
        if (sum % 128 != 0) return 0;
        return count;
    }
    return 0;
}

}  // namespace midi
