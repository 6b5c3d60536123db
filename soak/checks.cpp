#include "soak/checks.h"

#include <cstdio>

#include "sim/dump.h"

namespace {

std::string at_address(const char* what, std::uint32_t linear, int got, int wanted) {
    const SevenBitAddress a = seven_bit_address(linear);
    char text[160];
    std::snprintf(text, sizeof text, "%s at %02X %02X %02X: %02X where %02X belongs", what, a.high,
                  a.middle, a.low, got, wanted);
    return text;
}

std::string first_difference(const SynthMemory& got, const SynthMemory& wanted, const char* what) {
    const std::int32_t at = got.first_difference(wanted);
    if (at < 0) return "";
    const auto linear = static_cast<std::uint32_t>(at);
    return at_address(what, linear, got.read(linear), wanted.read(linear));
}

bool in_dump_runs(std::uint32_t linear) {
    for (const DumpRun& run : handshake_dump_runs)
        if (linear >= run.start && linear < run.start + run.size) return true;
    return false;
}

struct Message {
    std::size_t at;
    Bytes bytes;
};

// The file cut at each F7; empty with `error` set when it is not only
// whole messages.
std::vector<Message> messages_of(const Bytes& file, std::string& error) {
    std::vector<Message> messages;
    for (std::size_t at = 0; at < file.size();) {
        if (file[at] != 0xF0) {
            error = "a byte outside any message at offset " + std::to_string(at);
            return {};
        }
        std::size_t end = at + 1;
        while (end < file.size() && file[end] != 0xF7) ++end;
        if (end == file.size()) {
            error = "the file ends inside a message";
            return {};
        }
        messages.push_back({at, Bytes(file.begin() + static_cast<std::ptrdiff_t>(at),
                                      file.begin() + static_cast<std::ptrdiff_t>(end + 1))});
        at = end + 1;
    }
    return messages;
}

// The exclusive messages of a byte stream as a receiver takes them: each
// from its F0 to its F7, real-time bytes left out; one that meets another
// status byte first is no message.
std::vector<Bytes> exclusive_messages(const Bytes& stream) {
    std::vector<Bytes> messages;
    Bytes current;
    bool inside = false;
    for (std::uint8_t byte : stream) {
        if (byte >= 0xF8) continue;
        if (byte == 0xF0) {
            current = {byte};
            inside = true;
        } else if (inside && byte == 0xF7) {
            current.push_back(byte);
            messages.push_back(current);
            inside = false;
        } else if (inside && byte >= 0x80) {
            inside = false;
        } else if (inside) {
            current.push_back(byte);
        }
    }
    return messages;
}

// Well formed for its kind: a Roland D-10 message head, then a WSD or RQ1
// of address, size and checksum, a DAT or DT1 of address, data and
// checksum, each sum right, or an EOD without a body.
bool well_formed(const Bytes& m) {
    if (m.size() < 6 || m[1] != 0x41 || m[3] != 0x16) return false;
    const std::uint8_t command = m[4];
    if (command == 0x45) return m.size() == 6;
    if (command == 0x40 || command == 0x11) {
        if (m.size() != 13) return false;
    } else if (command != 0x42 && command != 0x12) {
        return false;
    }
    if (m.size() < 10) return false;
    unsigned sum = 0;
    for (std::size_t i = 5; i + 1 < m.size(); ++i) sum += m[i];
    return sum % 128 == 0;
}

}  // namespace

bool blind_damage(const Bytes& sent, const Bytes& arrived) {
    const std::vector<Bytes> sent_messages = exclusive_messages(sent);
    for (const Bytes& m : exclusive_messages(arrived)) {
        if (!well_formed(m)) continue;
        bool was_sent = false;
        for (const Bytes& s : sent_messages) was_sent = was_sent || s == m;
        if (!was_sent) return true;
    }
    return false;
}

bool blind_damage_in_dump(const Bytes& file, const SynthMemory& source) {
    Bytes clean;
    for (const DumpMessage& message : build_handshake_dump(source, SynthSettings{}))
        clean.insert(clean.end(), message.bytes.begin(), message.bytes.end());
    for (const Bytes& m : exclusive_messages(file))
        if (!well_formed(m)) return false;
    return blind_damage(clean, file);
}

std::string backup_totals(std::size_t messages, std::size_t bytes) {
    char text[240];
    std::snprintf(text, sizeof text,
                  "\n\n終了　　　          %4d  ブロックを入力しました。\n\n全入力データ数は　%6ld "
                  " バイトでした。\n\n",
                  static_cast<int>(messages), static_cast<long>(bytes));
    return text;
}

std::string check_backup(const Bytes& file, const SynthMemory& source, const std::string& screen) {
    std::string error;
    const std::vector<Message> messages = messages_of(file, error);
    if (!error.empty()) return error;
    if (messages.size() < 2) return "fewer than two messages";

    const std::vector<DumpMessage> sent = build_handshake_dump(source, SynthSettings{});
    if (messages.front().bytes != sent.front().bytes)
        return "the WSD is not the one the synthesizer sent";
    if (messages.back().bytes != sent.back().bytes) return "the last message is not the EOD";

    // Every address the DAT data reach, and what they put there.
    std::vector<int> image(SYSTEM_AREA.end(), -1);
    for (std::size_t m = 1; m + 1 < messages.size(); ++m) {
        const Bytes& bytes = messages[m].bytes;
        const std::string where = "the message at offset " + std::to_string(messages[m].at);
        if (bytes.size() < 10 || bytes[1] != 0x41 || bytes[2] != 0x10 || bytes[3] != 0x16 ||
            bytes[4] != 0x42)
            return where + " is not a DAT of unit 17";
        unsigned sum = 0;
        for (std::size_t i = 5; i + 1 < bytes.size(); ++i) {
            if (bytes[i] > 0x7F) return where + " holds a status byte";
            sum += bytes[i];
        }
        if (sum % 128 != 0) return where + " has a wrong checksum";
        const std::uint32_t start = linear_address(bytes[5], bytes[6], bytes[7]);
        for (std::size_t i = 8; i + 2 < bytes.size(); ++i) {
            const std::uint32_t address = start + static_cast<std::uint32_t>(i - 8);
            if (address >= image.size() || !in_dump_runs(address))
                return where + " writes outside the dumped areas";
            image[address] = bytes[i];
        }
    }
    for (const DumpRun& run : handshake_dump_runs) {
        for (std::uint32_t address = run.start; address < run.start + run.size; ++address) {
            if (image[address] < 0) return at_address("no data", address, 0, source.read(address));
            if (image[address] != source.read(address))
                return at_address("a wrong byte", address, image[address], source.read(address));
        }
    }
    const std::string totals = backup_totals(messages.size(), file.size());
    if (screen.size() < totals.size() ||
        screen.compare(screen.size() - totals.size(), totals.size(), totals) != 0)
        return "the totals shown are not the file's";
    return "";
}

std::string check_restore(const SynthMemory& after, const SynthMemory& before,
                          const Bytes& dump_file) {
    SynthMemory expected = before;
    std::string error;
    for (const Message& message : messages_of(dump_file, error)) {
        const Bytes& bytes = message.bytes;
        if (bytes.size() < 10 || bytes[4] != 0x42) continue;
        const std::uint32_t start = linear_address(bytes[5], bytes[6], bytes[7]);
        for (std::size_t i = 8; i + 2 < bytes.size(); ++i)
            expected.write(start + static_cast<std::uint32_t>(i - 8), bytes[i]);
    }
    if (!error.empty()) return "the dump file given: " + error;
    return first_difference(after, expected, "a wrong byte");
}

std::string check_setup(const SynthMemory& after, const SynthMemory& before, const Bytes& set_file,
                        bool patches) {
    if (set_file.size() < 29) return "the set file given is too short";
    const std::size_t records = set_file[27];
    const std::size_t tones = set_file[28];
    const std::uint32_t size = patches ? PATCH_RECORD_BYTES : TIMBRE_RECORD_BYTES;
    const std::uint32_t base = patches ? PATCH_MEMORY.start : TIMBRE_MEMORY.start;
    std::size_t offset = 29 + 2 * records;
    if (set_file.size() < offset + records * size + tones * TONE_RECORD_BYTES)
        return "the set file given is too short";
    SynthMemory expected = before;
    for (std::size_t n = 0; n < records; ++n)
        for (std::uint32_t i = 0; i < size; ++i)
            expected.write(base + static_cast<std::uint32_t>(n) * size + i, set_file[offset++]);
    for (std::size_t n = 0; n < tones; ++n)
        for (std::uint32_t i = 0; i < TONE_RECORD_BYTES; ++i)
            expected.write(TONE_MEMORY.start + static_cast<std::uint32_t>(n) * TONE_STRIDE + i,
                           set_file[offset++]);
    return first_difference(after, expected, "a wrong byte");
}

namespace {

// memcomp's bytes: every record byte of the dumped areas, not a tone's padding.
bool compared_by_memcomp(std::uint32_t linear) {
    if (!in_dump_runs(linear)) return false;
    if (linear >= TONE_MEMORY.start && linear < TONE_MEMORY.end())
        return (linear - TONE_MEMORY.start) % TONE_STRIDE < TONE_RECORD_BYTES;
    return true;
}

// What the DAT messages of a dump file put at each address (-1: nothing).
std::vector<int> dat_image(const Bytes& file) {
    std::vector<int> image(SYSTEM_AREA.end(), -1);
    for (const Bytes& bytes : exclusive_messages(file)) {
        if (!well_formed(bytes) || bytes[4] != 0x42) continue;
        const std::uint32_t start = linear_address(bytes[5], bytes[6], bytes[7]);
        for (std::size_t i = 8; i + 2 < bytes.size(); ++i) {
            const std::uint32_t address = start + static_cast<std::uint32_t>(i - 8);
            if (address < image.size()) image[address] = bytes[i];
        }
    }
    return image;
}

}  // namespace

bool record_damage_in_dump(const Bytes& file, const SynthMemory& source) {
    const std::vector<int> image = dat_image(file);
    for (std::uint32_t address = 0; address < image.size(); ++address)
        if (compared_by_memcomp(address) && image[address] != source.read(address)) return true;
    return false;
}

bool record_damage_in_restore(const SynthMemory& after, const SynthMemory& before,
                              const Bytes& dump_file) {
    const std::vector<int> image = dat_image(dump_file);
    for (std::uint32_t address = 0; address < image.size(); ++address) {
        if (!compared_by_memcomp(address)) continue;
        const int wanted = image[address] >= 0 ? image[address] : before.read(address);
        if (after.read(address) != wanted) return true;
    }
    return false;
}
