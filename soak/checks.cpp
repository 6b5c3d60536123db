#include "soak/checks.h"

#include <cstdio>

#include "d10/dump_file.h"
#include "d10/set_file.h"
#include "synth/dump.h"

namespace soak {

using namespace synth;

namespace {

std::string at_address(const char* what, std::uint32_t linear, int got, int wanted) {
    const d10::SevenBitAddress a = d10::seven_bit_address(linear);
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

// The file as whole messages back to back; empty with `error` set when it
// is anything else (a byte outside the messages, a message cut short, a
// real-time byte inside one).
std::vector<d10::FramedMessage> messages_of(const Bytes& file, std::string& error) {
    d10::SplitStream split = d10::split_messages(file, 0);
    if (!split.problems.empty()) {
        const d10::StreamProblem& first = split.problems.front();
        error = first.what + " at offset " + std::to_string(first.offset);
        return {};
    }
    for (std::size_t m = 0; m < split.messages.size(); ++m) {
        const std::size_t next =
            m + 1 < split.messages.size() ? split.messages[m + 1].offset : file.size();
        if (split.messages[m].offset + split.messages[m].bytes.size() != next) {
            error = "a real-time byte inside the message at offset " +
                    std::to_string(split.messages[m].offset);
            return {};
        }
    }
    return std::move(split.messages);
}

// The exclusive messages of a byte stream as a receiver takes them: each
// from its F0 to its F7, real-time bytes left out; one that meets another
// status byte first is no message.
std::vector<Bytes> exclusive_messages(const Bytes& stream) {
    std::vector<Bytes> messages;
    for (d10::FramedMessage& m : d10::split_messages(stream, 0).messages)
        messages.push_back(std::move(m.bytes));
    return messages;
}

// Well formed for its kind: a Roland D-10 message head, then a WSD or RQ1
// of address, size and checksum, a DAT or DT1 of address, data and
// checksum, each sum right, or an EOD without a body.
bool well_formed(const Bytes& m) {
    d10::Message message;
    if (d10::parse_message(m.data(), m.size(), message) != d10::ParseError::none) return false;
    const std::uint8_t c = message.command;
    const bool kind =
        c == d10::EOD || c == d10::WSD || c == d10::RQ1 || c == d10::DAT || c == d10::DT1;
    return message.roland_16h() && kind && message.checksum_ok;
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
    const Bytes clean = d10::handshake_dump(source, d10::DEFAULT_DEVICE);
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
    const std::vector<d10::FramedMessage> messages = messages_of(file, error);
    if (!error.empty()) return error;
    if (messages.size() < 2) return "fewer than two messages";

    const std::vector<DumpMessage> sent = build_handshake_dump(source, SynthSettings{});
    if (messages.front().bytes != sent.front().bytes)
        return "the WSD is not the one the synthesizer sent";
    if (messages.back().bytes != sent.back().bytes) return "the last message is not the EOD";

    // Every address the DAT data reach, and what they put there.
    std::vector<int> image(d10::SYSTEM_AREA.end(), -1);
    for (std::size_t m = 1; m + 1 < messages.size(); ++m) {
        const Bytes& bytes = messages[m].bytes;
        const std::string where = "the message at offset " + std::to_string(messages[m].offset);
        d10::Message dat;
        const d10::ParseError parsed = d10::parse_message(bytes.data(), bytes.size(), dat);
        if (parsed == d10::ParseError::status_byte) return where + " holds a status byte";
        if (parsed != d10::ParseError::none || !dat.roland_16h() || dat.device != 0x10 ||
            dat.command != d10::DAT)
            return where + " is not a DAT of unit 17";
        if (!dat.checksum_ok) return where + " has a wrong checksum";
        for (std::size_t i = 0; i < dat.data.size(); ++i) {
            const std::uint32_t address = dat.address + static_cast<std::uint32_t>(i);
            if (address >= image.size() || !d10::in_handshake_dump(address))
                return where + " writes outside the dumped areas";
            image[address] = dat.data[i];
        }
    }
    for (const d10::DumpRun& run : d10::handshake_dump_runs) {
        for (std::uint32_t address = run.start; address < run.end(); ++address) {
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
    for (const d10::FramedMessage& framed : messages_of(dump_file, error)) {
        d10::Message message;
        if (d10::parse_message(framed.bytes.data(), framed.bytes.size(), message) ==
                d10::ParseError::none &&
            message.command == d10::DAT)
            expected.apply_dt1(message);
    }
    if (!error.empty()) return "the dump file given: " + error;
    return first_difference(after, expected, "a wrong byte");
}

std::string check_setup(const SynthMemory& after, const SynthMemory& before, const Bytes& set_file,
                        bool patches) {
    d10::SetFile set;
    set.kind = patches ? d10::SET_KIND_PATCH : d10::SET_KIND_TIMBRE;
    std::string error;
    if (!d10::read_set_file(set_file, set, error)) return "the set file given: " + error;
    const d10::Area& records = patches ? d10::PATCH_MEMORY : d10::TIMBRE_MEMORY;
    SynthMemory expected = before;
    for (std::size_t n = 0; n < set.records.size(); ++n)
        for (std::size_t i = 0; i < set.records[n].size(); ++i)
            expected.write(d10::record_address(records, static_cast<std::uint32_t>(n)) +
                               static_cast<std::uint32_t>(i),
                           set.records[n][i]);
    for (std::size_t n = 0; n < set.tones.size(); ++n)
        for (std::size_t i = 0; i < set.tones[n].size(); ++i)
            expected.write(d10::record_address(d10::TONE_MEMORY, static_cast<std::uint32_t>(n)) +
                               static_cast<std::uint32_t>(i),
                           set.tones[n][i]);
    return first_difference(after, expected, "a wrong byte");
}

namespace {

// memcomp's bytes: every record byte of the dumped areas, not a tone's padding.
bool compared_by_memcomp(std::uint32_t linear) {
    if (!d10::in_handshake_dump(linear)) return false;
    if (linear >= d10::TONE_MEMORY.start && linear < d10::TONE_MEMORY.end())
        return (linear - d10::TONE_MEMORY.start) % d10::TONE_STRIDE < d10::TONE_RECORD_BYTES;
    return true;
}

// What the DAT messages of a dump file put at each address (-1: nothing).
std::vector<int> dat_image(const Bytes& file) {
    std::vector<int> image(d10::SYSTEM_AREA.end(), -1);
    for (const Bytes& bytes : exclusive_messages(file)) {
        if (!well_formed(bytes) || bytes[4] != 0x42) continue;
        const std::uint32_t start = d10::linear_address(bytes[5], bytes[6], bytes[7]);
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

}  // namespace soak
