#include "d10/message.h"

#include "d10/address.h"
#include "d10/wording.h"

namespace d10 {

namespace {

Bytes head(std::uint8_t device, std::uint8_t command) {
    return {EXCLUSIVE, MANUFACTURER, device, MODEL, command};
}

void append_address(Bytes& message, std::uint32_t linear) {
    const SevenBitAddress address = seven_bit_address(linear);
    message.push_back(address.high);
    message.push_back(address.middle);
    message.push_back(address.low);
}

void close_with_checksum(Bytes& message) {
    message.push_back(checksum(message.data() + HEAD_BYTES, message.size() - HEAD_BYTES));
    message.push_back(END_OF_EXCLUSIVE);
}

bool has_size(std::uint8_t command) {
    return command == RQ1 || command == WSD || command == RQD;
}

bool has_data(std::uint8_t command) {
    return command == DT1 || command == DAT;
}

bool is_short(std::uint8_t command) {
    return command == ACK || command == EOD || command == ERR || command == RJC;
}

}  // namespace

Bytes short_message(std::uint8_t device, std::uint8_t command) {
    Bytes message = head(device, command);
    message.push_back(END_OF_EXCLUSIVE);
    return message;
}

Bytes data_message(std::uint8_t device, std::uint8_t command, std::uint32_t linear,
                   const std::uint8_t* data, std::size_t count) {
    Bytes message = head(device, command);
    message.reserve(count + DATA_MESSAGE_OVERHEAD);
    append_address(message, linear);
    message.insert(message.end(), data, data + count);
    close_with_checksum(message);
    return message;
}

Bytes size_message(std::uint8_t device, std::uint8_t command, std::uint32_t linear,
                   std::uint32_t size) {
    Bytes message = head(device, command);
    append_address(message, linear);
    // A size is written like an address; sizes above 16383 need the first byte.
    append_address(message, size);
    close_with_checksum(message);
    return message;
}

Bytes dt1(std::uint8_t device, std::uint32_t linear, const std::uint8_t* data, std::size_t count) {
    return data_message(device, DT1, linear, data, count);
}
Bytes dat(std::uint8_t device, std::uint32_t linear, const std::uint8_t* data, std::size_t count) {
    return data_message(device, DAT, linear, data, count);
}
Bytes rq1(std::uint8_t device, std::uint32_t linear, std::uint32_t size) {
    return size_message(device, RQ1, linear, size);
}
Bytes wsd(std::uint8_t device, std::uint32_t linear, std::uint32_t size) {
    return size_message(device, WSD, linear, size);
}
Bytes rqd(std::uint8_t device, std::uint32_t linear, std::uint32_t size) {
    return size_message(device, RQD, linear, size);
}
Bytes eod(std::uint8_t device) {
    return short_message(device, EOD);
}
Bytes ack(std::uint8_t device) {
    return short_message(device, ACK);
}
Bytes err(std::uint8_t device) {
    return short_message(device, ERR);
}
Bytes rjc(std::uint8_t device) {
    return short_message(device, RJC);
}

// In stages: framing, maker, head, then the command's body and its checksum.
ParseError parse_message(const std::uint8_t* bytes, std::size_t count, Message& out) {
    out = Message{};
    if (count == 0 || bytes[0] != EXCLUSIVE) return ParseError::not_exclusive;
    if (count < 2 || bytes[count - 1] != END_OF_EXCLUSIVE) return ParseError::no_end;
    for (std::size_t i = 1; i + 1 < count; ++i)
        if (bytes[i] >= 0x80) return ParseError::status_byte;
    if (count < 3) return ParseError::too_short;
    out.manufacturer = bytes[1];
    if (out.manufacturer != MANUFACTURER) return ParseError::other_maker;
    if (count < SHORT_MESSAGE_BYTES) return ParseError::too_short;
    out.device = bytes[2];
    out.model = bytes[3];
    out.command = bytes[4];

    const std::uint8_t* body = bytes + HEAD_BYTES;
    const std::size_t body_bytes = count - SHORT_MESSAGE_BYTES;  // with the checksum
    if (is_short(out.command)) {
        return body_bytes == 0 ? ParseError::none : ParseError::wrong_length;
    }
    if (has_size(out.command)) {
        if (count != SIZE_MESSAGE_BYTES) return ParseError::wrong_length;
        out.address = three_byte_value(body);
        out.size = three_byte_value(body + 3);
    } else if (has_data(out.command)) {
        if (count < DATA_MESSAGE_OVERHEAD) return ParseError::wrong_length;
        out.address = three_byte_value(body);
        out.data.assign(body + 3, bytes + count - 2);
    } else {
        return ParseError::unknown_command;
    }
    out.checksum_ok = sum_remainder(body, body_bytes) == 0;
    return ParseError::none;
}

// In the installed language: it is a problem's kind and a part of its text.
const char* parse_error_text(ParseError error) {
    switch (error) {
        case ParseError::none:
            return translated("no error");
        case ParseError::not_exclusive:
            return translated("not an exclusive message");
        case ParseError::no_end:
            return translated("no F7 at the end");
        case ParseError::status_byte:
            return translated("a status byte inside the message");
        case ParseError::too_short:
            return translated("too short for a message head");
        case ParseError::other_maker:
            return translated("not a Roland message");
        case ParseError::unknown_command:
            return translated("an unknown command");
        case ParseError::wrong_length:
            return translated("the wrong length for its command");
    }
    return translated("unknown error");
}

}  // namespace d10
