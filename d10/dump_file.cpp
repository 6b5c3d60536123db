#include "d10/dump_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "d10/wording.h"

namespace d10 {

namespace {

constexpr std::uint32_t PACKET_BOUNDARY = 256;  // two steps of the middle address byte

std::string hex_byte(std::uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

std::string bytes_outside(std::size_t count) {
    return sentence(plural(count, wording("%zu byte outside any message"),
                           wording("%zu bytes outside any message")),
                    count);
}

}  // namespace

SplitStream split_messages(const std::uint8_t* bytes, std::size_t count,
                           std::size_t max_message_bytes) {
    std::vector<FramedMessage> messages;
    SplitStream result = split_messages(bytes, count, max_message_bytes, [&](FramedMessage&& m) {
        messages.push_back(std::move(m));
    });
    result.messages = std::move(messages);
    return result;
}

SplitStream split_messages(const std::uint8_t* bytes, std::size_t count,
                           std::size_t max_message_bytes,
                           const std::function<void(FramedMessage&&)>& take) {
    SplitStream result;
    ProblemLog log;
    bool inside = false;
    bool too_long = false;
    std::size_t start = 0;
    Bytes current;
    std::size_t outside_start = 0;
    std::size_t outside_count = 0;
    bool outside_real_time = true;

    auto end_outside_run = [&]() {
        if (outside_count == 0) return;
        const std::size_t outside = outside_count;
        if (outside_real_time) result.real_time_outside += outside;
        log.add(
            outside_start,
            // The real-time kind is a key others compare; never shown.
            outside_real_time ? REAL_TIME_OUTSIDE_KIND : translated("bytes outside any message"),
            [&] { return bytes_outside(outside); });
        outside_count = 0;
    };

    for (std::size_t at = 0; at < count; ++at) {
        const std::uint8_t byte = bytes[at];
        if (inside) {
            if (byte >= FIRST_REAL_TIME) continue;
            if (byte < 0x80 || byte == END_OF_EXCLUSIVE) {
                if (!too_long && max_message_bytes != 0 && current.size() == max_message_bytes) {
                    log.add(start, translated("a message too long"), [&] {
                        return sentence("a message longer than %zu bytes", max_message_bytes);
                    });
                    too_long = true;
                }
                if (!too_long) current.push_back(byte);
                if (byte == END_OF_EXCLUSIVE) {
                    if (!too_long) take({start, std::move(current)});
                    current.clear();
                    inside = false;
                }
                continue;
            }
            if (!too_long)
                log.add(start, translated("a message cut short"), [&] {
                    return sentence("a message cut short by %s at offset %zu",
                                    hex_byte(byte).c_str(), at);
                });
            inside = false;
            current.clear();
        }
        if (byte == EXCLUSIVE) {
            end_outside_run();
            inside = true;
            too_long = false;
            start = at;
            current = {byte};
            continue;
        }
        if (outside_count == 0) {
            outside_start = at;
            outside_real_time = true;
        }
        outside_real_time = outside_real_time && byte >= FIRST_REAL_TIME;
        ++outside_count;
    }
    end_outside_run();
    if (inside && !too_long)
        log.add(start, translated("the stream ends inside a message"),
                translated("the stream ends inside a message"));
    result.problems = log.problems();
    return result;
}

bool read_file(const std::string& path, Bytes& out, std::string& error, std::size_t max_bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        // Windows refuses to open a directory (EACCES) where POSIX opens it
        // and refuses the read: the same reason on both.
        const int opened = errno;
        std::error_code ignored;
        const int reason = std::filesystem::is_directory(path, ignored) ? EISDIR : opened;
        error = std::strerror(reason);
        return false;
    }
    out.clear();
    std::uint8_t buffer[65536];
    std::size_t got;
    while (out.size() <= max_bytes && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        out.insert(out.end(), buffer, buffer + std::min(got, max_bytes + 1 - out.size()));
    const bool failed = out.size() <= max_bytes && std::ferror(file) != 0;
    const int saved = errno;
    std::fclose(file);
    if (failed) {
        error = std::strerror(saved);
        return false;
    }
    return true;
}

bool write_file(const std::string& path, const Bytes& bytes, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    int saved = errno;
    const bool closed = std::fclose(file) == 0;
    if (!closed && written) saved = errno;
    if (!written || !closed) {
        error = std::strerror(saved);
        return false;
    }
    return true;
}

std::vector<Bytes> handshake_dump_messages(const MemoryImage& image, std::uint8_t device,
                                           bool d20) {
    std::vector<Bytes> messages;
    messages.push_back(wsd(device, handshake_dump_runs[0].start, handshake_dump_bytes(d20)));
    Bytes data;
    std::vector<DumpRun> runs(std::begin(handshake_dump_runs), std::end(handshake_dump_runs));
    if (d20) runs.insert(runs.end(), std::begin(d20_dump_runs), std::end(d20_dump_runs));
    for (const DumpRun& run : runs) {
        std::uint32_t at = run.start;
        while (at < run.end()) {
            const std::uint32_t packet_end =
                std::min(run.end(), (at / PACKET_BOUNDARY + 1) * PACKET_BOUNDARY);
            data.clear();
            for (std::uint32_t address = at; address < packet_end; ++address)
                data.push_back(image.read(address));
            messages.push_back(dat(device, at, data.data(), data.size()));
            at = packet_end;
        }
    }
    messages.push_back(eod(device));
    return messages;
}

Bytes handshake_dump(const MemoryImage& image, std::uint8_t device, bool d20) {
    Bytes stream;
    for (const Bytes& message : handshake_dump_messages(image, device, d20))
        stream.insert(stream.end(), message.begin(), message.end());
    return stream;
}

}  // namespace d10
