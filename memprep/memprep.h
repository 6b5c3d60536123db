// memprep: writes a set file of timbres or patches, and tones, into the
// D-10 and reads every record back to verify it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "d10/memory_map.h"
#include "d10/records.h"
#include "d10/set_file.h"
#include "host/transfer_progress.h"
#include "midi/exclusive.h"
#include "ports/port_options.h"

namespace memprep {

// The set file (d10/set_file.h holds its layout): a name, two counts, a
// table that is skipped, the timbre or patch records, then the tone records.
constexpr std::int16_t SET_NAME_SIZE = d10::SET_NAME_BYTES;
constexpr long SET_COUNTS_OFFSET = d10::SET_RECORD_COUNT_OFFSET;
constexpr long SET_HEADER_SIZE = d10::SET_HEADER_BYTES;
constexpr std::int16_t TIMBRE_RECORD_SIZE = d10::TIMBRE_RECORD_BYTES;
constexpr std::int16_t PATCH_RECORD_SIZE = d10::PATCH_RECORD_BYTES;
constexpr std::int16_t TONE_RECORD_SIZE = d10::TONE_RECORD_BYTES;
constexpr std::int16_t TONE_NAME_LENGTH = d10::TONE_NAME_LENGTH;
constexpr std::int16_t TONE_SLOTS = d10::SET_MAX_TONES;
// Timbre and patch memory hold 128 records each.
constexpr std::int16_t RECORD_SLOTS = d10::TIMBRE_MEMORY.record_count;

constexpr midi::Address address_of(std::uint32_t linear) {
    const d10::SevenBitAddress address = d10::seven_bit_address(linear);
    return {address.high, address.middle, address.low};
}
constexpr midi::Address TIMBRE_BASE = address_of(d10::TIMBRE_MEMORY.start);
constexpr midi::Address PATCH_BASE = address_of(d10::PATCH_MEMORY.start);
constexpr midi::Address TONE_BASE = address_of(d10::TONE_MEMORY.start);

constexpr std::int16_t SET_KIND_TIMBRE = d10::SET_KIND_TIMBRE;
constexpr std::int16_t SET_KIND_PATCH = d10::SET_KIND_PATCH;

constexpr int WRITE_TRIES = 5;  // sendings of one record, at most
constexpr int SHORT_DELAY_ROUNDS = 2000;
// What the 2000 rounds took on the original machines; the synthesizer
// needs a moment after a DT1 before it takes the next message.
constexpr std::uint32_t SHORT_DELAY_US = 3000;

// The program's state, in one place: what the front end fixed and what
// the transfer found, each set where the design sets it.
struct Memprep {
    std::int16_t set_kind = SET_KIND_TIMBRE;
    int skip_confirmation = 0;
    // 1 once an error has been reported: the exit code.
    int setup_failed = 0;
    // What report_file_error says on standard error, when set: which file
    // and why (English).
    std::string file_error_reason;
    // The set file being sent, for the reasons given on standard error.
    std::string set_path;
    // The record being written ("timbre 3 of 12"), and how many were verified.
    std::string position;
    int records_verified = 0;
    int tones_verified = 0;
    // Records and tones verified of the set's, beside the record lines.
    host::TransferProgress progress;
};
extern Memprep program;
extern const char count_labels[2][10];
// UTF-8 here; on a Shift-JIS console each is 36 bytes, as on the original.
extern const char* const mode_titles[2];

// The front end.
void print_usage();
int confirm_setup(const char* path, std::int16_t kind);
void report_file_error();
// A key wait that the screen does not announce (after an error report) is
// announced on standard error when the keys come from a terminal.
void wait_for_key_to_end();
// `port`: what --port said (none: MPU_PORT's word).
int memprep_main(int argc, char** argv, const ports::PortOption& port = {});

// The transfer.
void transfer_set(const char* path, std::int16_t kind);
int read_set_counts(FILE* stream, std::int16_t& record_count, std::int16_t& tone_count);
int send_records(std::int16_t record_count, FILE* stream, std::int16_t kind);
int send_tones(std::int16_t tone_count, FILE* stream);
void report_midi_error(int error_number);
void short_delay();

}  // namespace memprep
