/*
 * Turns the library's handshake messages into a dump list, placing the numbered faults by message
 * number. Numbers start at 1 and count the library's messages only, so an inserted extra does not
 * shift the ones after it. The correct bytes stay in each message, and a spoilt copy goes beside
 * them for the first sending.
 */
#include "synth/dump.h"

#include <algorithm>

#include "d10/dump_file.h"

namespace synth {

namespace {

const d10::Bytes stray_bytes = {0x35, d10::END_OF_EXCLUSIVE, 0x00};

// The faults of a message's first sending; the sending after ERR or a
// time-out is right.
void spoil_first_sending(DumpMessage& message, std::uint32_t number,
                         const SynthSettings& settings) {
    d10::Bytes spoilt = message.bytes;
    const bool has_checksum = spoilt.size() > 6;
    // Done before the edits below, while the checksum is still the last byte but one. The mask
    // keeps it a data byte: 7F becomes 00, not 80.
    if (settings.dump_bad_checksum == number && has_checksum) {
        std::uint8_t& checksum = spoilt[spoilt.size() - 2];
        checksum = (checksum + 1) & 0x7F;
    }
    if (settings.dump_inner_f0 == number) {
        // Index 8, or just ahead of the last byte when the message is shorter: 5 in one of six
        // bytes.
        const std::size_t at = std::min<std::size_t>(8, spoilt.size() - 1);
        spoilt.insert(spoilt.begin() + static_cast<std::ptrdiff_t>(at), d10::EXCLUSIVE);
    }
    if (settings.dump_lose_f7 == number) spoilt.pop_back();
    if (spoilt != message.bytes) message.first_sending = spoilt;
}

}  // namespace

std::vector<DumpMessage> build_handshake_dump(const SynthMemory& memory,
                                              const SynthSettings& settings) {
    const std::uint8_t device = settings.dump_device_id.value_or(settings.unit_device_id);
    const std::vector<d10::Bytes> messages = d10::handshake_dump_messages(memory, device);

    std::vector<DumpMessage> dump;
    for (std::uint32_t number = 1; number <= messages.size(); ++number) {
        if (settings.dump_extra_message == number) {
            DumpMessage extra;
            extra.bytes = d10::short_message(device, settings.dump_extra_command);
            extra.extra = true;
            dump.push_back(extra);
        }
        if (settings.dump_short_message == number) {
            DumpMessage cut;
            cut.bytes = {d10::EXCLUSIVE, d10::MANUFACTURER, device, d10::END_OF_EXCLUSIVE};
            cut.extra = true;
            dump.push_back(cut);
        }
        DumpMessage message;
        message.bytes = messages[number - 1];
        spoil_first_sending(message, number, settings);
        dump.push_back(message);
    }
    // Comes after the loop so that the inserted extras get the prefix too.
    if (settings.dump_stray_bytes)
        for (DumpMessage& message : dump) message.prefix = stray_bytes;
    return dump;
}

}  // namespace synth
