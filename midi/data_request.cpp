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

}  // namespace midi
