/*
 * Turns the bank into a list of records and either prints them or steps through them by key, one
 * index deciding which is sent. Each record shown goes out through send, which also reads it back,
 * and playing_text names it in both modes. A failed read-back does not stop the stepping; it is
 * counted and decides the exit status.
 */
#include "memload/audition.h"

#include <cstdio>

#include "d10/audition.h"
#include "host/catalog.h"
#include "host/console.h"
#include "host/raw_keyboard.h"
#include "midi/exclusive.h"
#include "midi/mpu.h"
#include "midi/readback.h"

namespace memload {

namespace {

std::string playing_text(const d10::Audition& audition) {
    std::string text = audition.label;
    // The first tone is joined by "with", later ones by "and": label L with tones A and B gives "L
    // with A and B".
    for (std::size_t i = 0; i < audition.tones.size(); ++i)
        text =
            host::formatted(i == 0 ? host::tool_text("%s with %s") : host::tool_text("%s and %s"),
                            text.c_str(), audition.tones[i].c_str());
    return text;
}

// Sent, then read back from the temporary areas: true when every byte
// read back equal.
bool send(const d10::Audition& audition, midi::Reader& reader) {
    for (const d10::TemporaryWrite& write : audition.writes) {
        const std::vector<std::int16_t> data(write.data.begin(), write.data.end());
        const d10::SevenBitAddress seven = d10::seven_bit_address(write.address);
        midi::send_dt1({seven.high, seven.middle, seven.low},
                       static_cast<std::int16_t>(data.size()), data.data());
    }
    // Reading starts only after all writes are out, so a write that disturbed an earlier one shows
    // too. The first bad answer ends the check.
    for (const d10::TemporaryWrite& write : audition.writes) {
        std::vector<std::uint8_t> answer;
        if (reader.read({write.address, static_cast<std::uint32_t>(write.data.size())}, answer) !=
                midi::ReadResult::read ||
            answer != write.data)
            return false;
    }
    return true;
}

}  // namespace

int audition(const std::string& path, const d10::Bank& bank, const d10::Selection* only, int unit,
             bool dry_run) {
    // decltype does not evaluate its operand, so a null only is not dereferenced; it gives an
    // empty value of the type ranges() returns.
    const std::vector<d10::Audition> records =
        d10::auditions(bank, only ? only->ranges() : decltype(only->ranges()){});
    // Without this return the key loop would index records[0] of an empty vector.
    if (records.empty()) {
        host::error_line("memload", host::formatted(host::tool_text("%s: no patch or tone to hear"),
                                                    path.c_str()));
        return 1;
    }
    if (dry_run) {
        for (const d10::Audition& record : records) {
            std::printf("%s", playing_text(record).c_str());
            for (const d10::TemporaryWrite& write : record.writes)
                std::printf("  %s", d10::seven_bit_text(write.address).c_str());
            std::printf("\n");
        }
        std::printf(host::tool_text("Would send %zu records to the temporary areas; nothing "
                                    "sent.\n"),
                    records.size());
        return 0;
    }
    midi::Reader reader(unit);
    midi::setup_interface();
    const host::RawKeyboard keyboard;
    std::printf("%s", host::tool_text("Keys: n the next, p the one before, q the end. The "
                                      "synthesizer's memory is not written.\n"));
    int failed = 0;
    std::size_t at = 0;
    bool show = true;
    while (true) {
        if (show) {
            const bool equal = send(records[at], reader);
            // Counted per sending, not per record: one that fails, then reads back equal on a
            // second visit, still leaves the exit status 1.
            failed += equal ? 0 : 1;
            std::printf(equal ? host::tool_text("Playing %s (%zu of %zu)\n")
                              : host::tool_text("Sent %s (%zu of %zu); it did not read back "
                                                "equal from the temporary areas\n"),
                        playing_text(records[at]).c_str(), at + 1, records.size());
            std::fflush(stdout);
        }
        const int key = host::console_read_key();
        if (key < 0 || key == 'q' || key == 'Q') break;
        // A key that moves nowhere, such as n on the last record, must not send the record again.
        show = false;
        if ((key == 'n' || key == 'N' || key == ' ') && at + 1 < records.size()) {
            ++at;
            show = true;
        } else if ((key == 'p' || key == 'P') && at > 0) {
            --at;
            show = true;
        }
    }
    return failed == 0 ? 0 : 1;
}

}  // namespace memload
