#include "sim/roland.h"

#include "sim/memory.h"

namespace roland {

namespace {

Message head(std::uint8_t device, std::uint8_t command) {
    return {EXCLUSIVE, MANUFACTURER, device, MODEL, command};
}

void append_address(Message& message, std::uint32_t linear) {
    const SevenBitAddress address = seven_bit_address(linear);
    message.insert(message.end(), {address.high, address.middle, address.low});
}

// The checksum covers everything behind the command byte.
void close_with_checksum(Message& message) {
    constexpr std::size_t HEAD_BYTES = 5;
    message.push_back(checksum(message.data() + HEAD_BYTES, message.size() - HEAD_BYTES));
    message.push_back(END_OF_EXCLUSIVE);
}

}  // namespace

std::uint8_t checksum(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
    return static_cast<std::uint8_t>((128 - sum % 128) % 128);
}

bool checksum_ok(const std::uint8_t* bytes, std::size_t count) {
    return checksum(bytes, count) == 0;
}

Message short_message(std::uint8_t device, std::uint8_t command) {
    Message message = head(device, command);
    message.push_back(END_OF_EXCLUSIVE);
    return message;
}

Message data_message(std::uint8_t device, std::uint8_t command, std::uint32_t linear,
                     const std::uint8_t* data, std::size_t count) {
    Message message = head(device, command);
    append_address(message, linear);
    message.insert(message.end(), data, data + count);
    close_with_checksum(message);
    return message;
}

Message size_message(std::uint8_t device, std::uint8_t command, std::uint32_t linear,
                     std::uint32_t size) {
    Message message = head(device, command);
    append_address(message, linear);
    // A size is written like an address; sizes above 16383 need the first byte.
    append_address(message, size);
    close_with_checksum(message);
    return message;
}

std::uint32_t three_byte_value(const std::uint8_t* bytes) {
    return linear_address(bytes[0], bytes[1], bytes[2]);
}

}  // namespace roland
