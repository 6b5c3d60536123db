#include "sim/dump.h"

#include <algorithm>

namespace {

constexpr std::uint32_t PACKET_BOUNDARY = 256;  // two steps of the middle address byte

std::uint32_t total_dump_bytes() {
    std::uint32_t total = 0;
    for (const DumpRun& run : handshake_dump_runs) total += run.size;
    return total;
}

const roland::Message stray_bytes = {0x35, roland::END_OF_EXCLUSIVE, 0x00};

// The faults of a message's first sending; the sending after ERR or a
// time-out is right.
void spoil_first_sending(DumpMessage& message, std::uint32_t number,
                         const SynthSettings& settings) {
    roland::Message spoilt = message.bytes;
    const bool has_checksum = spoilt.size() > 6;
    if (settings.dump_bad_checksum == number && has_checksum) {
        std::uint8_t& checksum = spoilt[spoilt.size() - 2];
        checksum = (checksum + 1) & 0x7F;
    }
    if (settings.dump_inner_f0 == number) {
        const std::size_t at = std::min<std::size_t>(8, spoilt.size() - 1);
        spoilt.insert(spoilt.begin() + static_cast<std::ptrdiff_t>(at), roland::EXCLUSIVE);
    }
    if (settings.dump_lose_f7 == number) spoilt.pop_back();
    if (spoilt != message.bytes) message.first_sending = spoilt;
}

}  // namespace

std::vector<DumpMessage> build_handshake_dump(const SynthMemory& memory,
                                              const SynthSettings& settings) {
    const std::uint8_t device = settings.dump_device_id.value_or(settings.unit_device_id);

    std::vector<roland::Message> messages;
    messages.push_back(roland::size_message(device, roland::WSD, handshake_dump_runs[0].start,
                                            total_dump_bytes()));
    std::vector<std::uint8_t> data;
    for (const DumpRun& run : handshake_dump_runs) {
        std::uint32_t at = run.start;
        const std::uint32_t end = run.start + run.size;
        while (at < end) {
            const std::uint32_t packet_end =
                std::min(end, (at / PACKET_BOUNDARY + 1) * PACKET_BOUNDARY);
            data.clear();
            for (std::uint32_t address = at; address < packet_end; ++address)
                data.push_back(memory.read(address));
            messages.push_back(
                roland::data_message(device, roland::DAT, at, data.data(), data.size()));
            at = packet_end;
        }
    }
    messages.push_back(roland::short_message(device, roland::EOD));

    std::vector<DumpMessage> dump;
    for (std::uint32_t number = 1; number <= messages.size(); ++number) {
        if (settings.dump_extra_message == number) {
            DumpMessage extra;
            extra.bytes = roland::short_message(device, settings.dump_extra_command);
            extra.extra = true;
            dump.push_back(extra);
        }
        if (settings.dump_short_message == number) {
            DumpMessage cut;
            cut.bytes = {roland::EXCLUSIVE, roland::MANUFACTURER, device, roland::END_OF_EXCLUSIVE};
            cut.extra = true;
            dump.push_back(cut);
        }
        DumpMessage message;
        message.bytes = messages[number - 1];
        spoil_first_sending(message, number, settings);
        dump.push_back(message);
    }
    if (settings.dump_stray_bytes)
        for (DumpMessage& message : dump) message.prefix = stray_bytes;
    return dump;
}
