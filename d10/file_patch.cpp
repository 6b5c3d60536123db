#include "d10/file_patch.h"

#include "d10/wording.h"

namespace d10 {

namespace {

// The places in `file` of a message's bytes: its F0 at `f0`, the rest from
// `at` on up to its F7, real-time bytes passed over where a stream carries
// them inside a message. Empty when no F7 comes before another status byte.
std::vector<std::size_t> message_places(const Bytes& file, std::size_t f0, std::size_t at,
                                        bool real_time_inside) {
    std::vector<std::size_t> places{f0};
    for (; at < file.size(); ++at) {
        const std::uint8_t byte = file[at];
        if (real_time_inside && byte >= FIRST_REAL_TIME) continue;
        if (byte >= 0x80 && byte != END_OF_EXCLUSIVE) return {};
        places.push_back(at);
        if (byte == END_OF_EXCLUSIVE) return places;
    }
    return {};
}

// The bytes at the places hold the data message that `write` was read
// from: its address and its data, with a right checksum.
bool holds_write(const Bytes& file, const std::vector<std::size_t>& places,
                 const DataWrite& write) {
    if (places.size() != write.data.size() + DATA_MESSAGE_OVERHEAD) return false;
    Bytes bytes;
    for (std::size_t place : places) bytes.push_back(file[place]);
    Message message;
    return parse_message(bytes.data(), bytes.size(), message) == ParseError::none &&
           message.checksum_ok && (message.command == DT1 || message.command == DAT) &&
           message.address == write.address && message.data == write.data;
}

// The places of the message a write was read from, F0 to F7. A MIDI
// file's message stands in an F0 event (F0, its length, the rest) or, as
// some writers put it, among the bytes of an escape or of an event that
// holds several messages.
std::vector<std::size_t> places_of(const Bytes& file, const Bank& bank, const DataWrite& write) {
    const std::size_t f0 = write.offset;
    if (f0 >= file.size() || file[f0] != EXCLUSIVE) return {};
    if (bank.kind != BankKind::smf) {
        std::vector<std::size_t> places = message_places(file, f0, f0 + 1, true);
        return holds_write(file, places, write) ? places : std::vector<std::size_t>{};
    }
    std::vector<std::size_t> places = message_places(file, f0, f0 + 1, false);
    if (holds_write(file, places, write)) return places;
    // The event's length: at most four bytes of seven bits.
    std::size_t at = f0 + 1;
    while (at < file.size() && at < f0 + 4 && file[at] >= 0x80) ++at;
    places = message_places(file, f0, at + 1, false);
    return holds_write(file, places, write) ? places : std::vector<std::size_t>{};
}

}  // namespace

std::optional<Bytes> patched_file(const Bytes& file, const Bank& bank,
                                  const std::vector<DataWrite>& edited, std::string& error) {
    Bytes out = file;
    const bool set = bank.kind == BankKind::timbre_set || bank.kind == BankKind::patch_set;
    for (std::size_t w = 0; w < bank.writes.size() && w < edited.size(); ++w) {
        const DataWrite& before = bank.writes[w];
        const Bytes& after = edited[w].data;
        if (after == before.data) continue;
        if (bank.kind == BankKind::text || after.size() != before.data.size()) {
            error = sentence("offset %zu: the data cannot be changed in place", before.offset);
            return std::nullopt;
        }
        if (set) {
            // A set's record stands whole at its offset, without a checksum.
            for (std::size_t i = 0; i < after.size(); ++i) out[before.offset + i] = after[i];
            continue;
        }
        const std::vector<std::size_t> places = places_of(file, bank, before);
        if (places.empty()) {
            error = sentence(
                "offset %zu: a message split over several events of the MIDI file, which "
                "cannot be changed in place",
                before.offset);
            return std::nullopt;
        }
        // F0, maker, device, model, command, three address bytes: the data.
        const std::size_t data_start = HEAD_BYTES + 3;
        for (std::size_t i = 0; i < after.size(); ++i) out[places[data_start + i]] = after[i];
        ChecksumSum sum;
        for (std::size_t i = HEAD_BYTES; i + 2 < places.size(); ++i) sum.add(out[places[i]]);
        out[places[places.size() - 2]] = sum.checksum();
    }
    return out;
}

}  // namespace d10
