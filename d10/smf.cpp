#include "d10/smf.h"

#include <cstring>
#include <optional>
#include <string>

#include "d10/wording.h"

namespace d10 {

namespace {

constexpr std::uint8_t META = 0xFF;
constexpr std::uint8_t META_END_OF_TRACK = 0x2F;
constexpr std::uint8_t META_TEMPO = 0x51;
constexpr std::uint32_t DEFAULT_TEMPO_US = 500000;

std::uint32_t big_endian(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

std::string hex_byte(std::uint8_t byte) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[byte >> 4], digits[byte & 0x0F], 'H'};
}

// The bytes of one track chunk, read event by event.
class TrackReader {
  public:
    TrackReader(const std::uint8_t* file, std::size_t begin, std::size_t end, ProblemLog& log,
                const std::function<void(FramedMessage&&)>& take)
        : file_(file), pos_(begin), end_(end), log_(log), take_(take) {}

    void read() {
        while (pos_ < end_) {
            if (!read_event()) return;
        }
        if (pending_)
            cut_short(wording("exclusive message cut short: the track ends before its F7"));
    }

  private:
    // A variable-length quantity of at most four bytes.
    std::optional<std::uint32_t> quantity() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            if (pos_ >= end_) return std::nullopt;
            const std::uint8_t byte = file_[pos_++];
            value = value << 7 | (byte & 0x7F);
            if ((byte & 0x80) == 0) return value;
        }
        return std::nullopt;
    }

    // Problems that end the track's reading come once a track; those that
    // may come at every event have a kind and a text made only when kept.
    void problem(std::size_t offset, const std::string& what) { log_.add(offset, what, what); }

    // An exclusive message begun in an F0 event and not finished by F7
    // continuations before another event: a damaged message, whose data is
    // not taken. `text` says what came first.
    void cut_short(const char* text) {
        log_.add(
            pending_offset_, translated("exclusive message cut short"),
            [&] { return std::string(translated(text)); }, true);
        pending_.reset();
    }

    // `offset` is the file offset of data[0]. An F7 ends the message; bytes
    // after it in the same event that begin with F0 are the next message,
    // as writers that put a whole .syx into one event have it.
    void take_exclusive_bytes(std::size_t offset, const std::uint8_t* data, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            if (!pending_) {
                if (data[i] != EXCLUSIVE) {
                    log_.add(
                        offset + i, translated("bytes after the F7 of an exclusive message"), [&] {
                            return sentence(
                                plural(count - i,
                                       wording("%zu byte after the F7 of an exclusive message"),
                                       wording("%zu bytes after the F7 of an exclusive message")),
                                count - i);
                        });
                    return;
                }
                pending_ = Bytes{};
                pending_offset_ = offset + i;
            }
            pending_->push_back(data[i]);
            if (data[i] == END_OF_EXCLUSIVE) {
                take_({pending_offset_, std::move(*pending_)});
                pending_.reset();
            }
        }
    }

    bool read_event() {
        const std::size_t event_offset = pos_;
        if (!quantity()) {
            problem(event_offset, translated("delta time runs past the end of the track"));
            return false;
        }
        if (pos_ >= end_) {
            problem(event_offset,
                    translated("event without a status byte at the end of the track"));
            return false;
        }
        const std::size_t status_offset = pos_;
        std::uint8_t status = file_[pos_];
        if (status < 0x80) {
            if (running_status_ == 0) {
                if (cancelled_status_ == 0) {
                    problem(status_offset,
                            sentence("data byte %s without a status", hex_byte(status).c_str()));
                    return false;
                }
                // Exclusive and meta events cancel running status, but some
                // writers go on with it, and other readers follow them: so
                // does this one, rather than lose the rest of the track,
                // and says so once a track.
                if (!told_cancelled_)
                    problem(status_offset,
                            sentence("running status %s used after an exclusive or meta event, "
                                     "which cancels it",
                                     hex_byte(cancelled_status_).c_str()));
                told_cancelled_ = true;
                running_status_ = cancelled_status_;
            }
            status = running_status_;
        } else {
            ++pos_;
        }

        if (status == EXCLUSIVE || status == END_OF_EXCLUSIVE) {
            cancel_running_status();
            const auto length = quantity();
            if (!length || *length > end_ - pos_) {
                problem(status_offset,
                        translated("exclusive event runs past the end of the track"));
                return false;
            }
            const std::uint8_t* data = file_ + pos_;
            pos_ += *length;
            if (status == EXCLUSIVE) {
                if (pending_)
                    cut_short(
                        wording("exclusive message cut short: a new F0 event comes before its F7"));
                const std::uint8_t f0 = EXCLUSIVE;
                pending_ = Bytes{};
                pending_offset_ = status_offset;
                take_exclusive_bytes(status_offset, &f0, 1);
                take_exclusive_bytes(pos_ - *length, data, *length);
            } else if (pending_) {
                // A continuation of a split message.
                take_exclusive_bytes(pos_ - *length, data, *length);
            } else if (*length > 0 && data[0] == EXCLUSIVE) {
                // An escape that carries a message (or its first part).
                take_exclusive_bytes(pos_ - *length, data, *length);
            } else if (*length > 0) {
                log_.add(
                    pos_ - *length, translated("escaped bytes that are no exclusive message"), [&] {
                        return sentence(
                            plural(
                                *length,
                                wording("escaped bytes that are no exclusive message (%u byte)"),
                                wording("escaped bytes that are no exclusive message (%u bytes)")),
                            static_cast<unsigned>(*length));
                    });
            }
            return true;
        }
        if (status == META) {
            cancel_running_status();
            if (pos_ >= end_) {
                problem(status_offset, translated("meta event runs past the end of the track"));
                return false;
            }
            const std::uint8_t type = file_[pos_++];
            const auto length = quantity();
            if (!length || *length > end_ - pos_) {
                problem(status_offset, translated("meta event runs past the end of the track"));
                return false;
            }
            pos_ += *length;
            if (type == META_END_OF_TRACK) {
                if (pending_)
                    cut_short(wording("exclusive message cut short: the track ends before its F7"));
                pos_ = end_;
            }
            return true;
        }
        if (status >= 0xF0) {
            problem(status_offset,
                    sentence("status byte %s has no place in a track", hex_byte(status).c_str()));
            return false;
        }
        if (pending_)
            cut_short(wording("exclusive message cut short: a channel event comes before its F7"));
        running_status_ = status;
        const std::size_t data_bytes = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
        if (data_bytes > end_ - pos_) {
            problem(status_offset, translated("channel event runs past the end of the track"));
            return false;
        }
        pos_ += data_bytes;
        return true;
    }

    const std::uint8_t* file_;
    std::size_t pos_;
    std::size_t end_;
    ProblemLog& log_;
    const std::function<void(FramedMessage&&)>& take_;
    void cancel_running_status() {
        if (running_status_ != 0) cancelled_status_ = running_status_;
        running_status_ = 0;
    }

    std::uint8_t running_status_ = 0;
    // The running status an exclusive or meta event cancelled.
    std::uint8_t cancelled_status_ = 0;
    bool told_cancelled_ = false;
    std::optional<Bytes> pending_;
    std::size_t pending_offset_ = 0;
};

void put_big_endian(Bytes& out, std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_quantity(Bytes& out, std::uint32_t value) {
    std::uint8_t groups[5];
    int count = 0;
    do {
        groups[count++] = value & 0x7F;
        value >>= 7;
    } while (value != 0);
    while (count > 1) out.push_back(static_cast<std::uint8_t>(groups[--count] | 0x80));
    out.push_back(groups[0]);
}

}  // namespace

bool is_smf(const std::uint8_t* bytes, std::size_t count) {
    return count >= 4 && std::memcmp(bytes, "MThd", 4) == 0;
}

SmfContents read_smf(const std::uint8_t* bytes, std::size_t count) {
    std::vector<FramedMessage> messages;
    SmfContents out =
        read_smf(bytes, count, [&](FramedMessage&& m) { messages.push_back(std::move(m)); });
    out.messages = std::move(messages);
    return out;
}

SmfContents read_smf(const std::uint8_t* bytes, std::size_t count,
                     const std::function<void(FramedMessage&&)>& take) {
    SmfContents out;
    ProblemLog log;
    const auto problem = [&](std::size_t offset, const std::string& what) {
        log.add(offset, what, what);
    };
    if (count < 14 || !is_smf(bytes, count)) {
        problem(0, translated("no complete MThd header"));
        out.problems = log.problems();
        return out;
    }
    const std::uint32_t header_length = big_endian(bytes + 4, 4);
    if (header_length < 6) {
        // Format, tracks and division would be read from the next chunk's
        // bytes: nothing of such a header is believed.
        problem(4, sentence("damaged MThd header: it declares %u bytes, fewer than the 6 of its "
                            "format, tracks and division",
                            static_cast<unsigned>(header_length)));
        out.problems = log.problems();
        return out;
    }
    out.format = static_cast<int>(big_endian(bytes + 8, 2));
    out.tracks_declared = static_cast<int>(big_endian(bytes + 10, 2));
    out.division = static_cast<int>(big_endian(bytes + 12, 2));
    if (out.format > 2) problem(8, sentence("format %d is not 0, 1 or 2", out.format));
    std::size_t pos = 8 + static_cast<std::size_t>(header_length);
    if (header_length > count - 8) pos = count;

    while (out.tracks_read < out.tracks_declared) {
        if (pos >= count) {
            problem(std::min(pos, count),
                    sentence(plural(static_cast<unsigned long>(out.tracks_declared),
                                    wording("the header declares %d track, the file holds %d"),
                                    wording("the header declares %d tracks, the file holds %d")),
                             out.tracks_declared, out.tracks_read));
            break;
        }
        if (count - pos < 8) {
            problem(pos, translated("chunk header cut short"));
            break;
        }
        const std::uint32_t length = big_endian(bytes + pos + 4, 4);
        const bool track = std::memcmp(bytes + pos, "MTrk", 4) == 0;
        std::size_t end = pos + 8 + length;
        if (length > count - pos - 8) {
            problem(pos, sentence(track ? wording("track of %u bytes cut short at %zu")
                                        : wording("chunk of %u bytes cut short at %zu"),
                                  static_cast<unsigned>(length), count - pos - 8));
            end = count;
        }
        // Chunks of other types are skipped, as the format asks.
        if (track) {
            TrackReader(bytes, pos + 8, end, log, take).read();
            ++out.tracks_read;
        }
        pos = end;
    }
    if (pos < count && out.tracks_read == out.tracks_declared) {
        out.trailing_offset = pos;
        out.trailing_bytes = count - pos;
    }
    out.problems = log.problems();
    return out;
}

namespace {

const Bytes& bytes_of(const Bytes& message) {
    return message;
}
const Bytes& bytes_of(const FramedMessage& message) {
    return message.bytes;
}

// The header chunk and the track chunk's type and length: 22 bytes.
constexpr std::size_t TRACK_DATA_OFFSET = 22;

// The whole file is built in one buffer: the header, then the track.
template <class Messages>
Bytes smf_of(const Messages& list, std::uint32_t gap_ms) {
    Bytes track = {'M', 'T', 'h', 'd'};
    put_big_endian(track, 6, 4);
    put_big_endian(track, 0, 2);  // format 0
    put_big_endian(track, 1, 2);  // one track
    put_big_endian(track, SMF_TICKS_PER_QUARTER, 2);
    track.insert(track.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
    put_quantity(track, 0);
    track.insert(track.end(), {META, META_TEMPO, 3});
    put_big_endian(track, DEFAULT_TEMPO_US, 3);
    std::uint32_t delta_ms = 0;
    for (const auto& item : list) {
        const Bytes& message = bytes_of(item);
        put_quantity(track, delta_ms);
        track.push_back(EXCLUSIVE);
        put_quantity(track, static_cast<std::uint32_t>(message.size() - 1));
        track.insert(track.end(), message.begin() + 1, message.end());
        const std::uint32_t cable_us = static_cast<std::uint32_t>(message.size()) * CABLE_BYTE_US;
        delta_ms = (cable_us + 999) / 1000 + gap_ms;
    }
    put_quantity(track, delta_ms);
    track.insert(track.end(), {META, META_END_OF_TRACK, 0});
    // The track's length, now known, in its place.
    for (int i = 0; i < 4; ++i)
        track[TRACK_DATA_OFFSET - 4 + i] =
            static_cast<std::uint8_t>((track.size() - TRACK_DATA_OFFSET) >> (24 - 8 * i));
    return track;
}

}  // namespace

Bytes write_smf(const std::vector<Bytes>& messages, std::uint32_t gap_ms) {
    return smf_of(messages, gap_ms);
}

Bytes write_smf(const std::vector<FramedMessage>& messages, std::uint32_t gap_ms) {
    return smf_of(messages, gap_ms);
}

}  // namespace d10
