// Set files (.tmb, .ptc): timbres or patches, and tones, for memprep to
// write into the synthesizer. Nothing in the file says which kind it is:
// the name's extension does.
//
// offset 0: the set name, 27 bytes (Shift-JIS, up to its first zero byte)
// offset 27: N, the number of timbre or patch records; 28: T, of tones
// offset 29: a table of 2 x N bytes that memprep skips (zeros)
// then N records of 8 (timbre) or 38 (patch) bytes, then T tones of 246
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "d10/message.h"

namespace d10 {

constexpr int SET_KIND_TIMBRE = 0;
constexpr int SET_KIND_PATCH = 1;

constexpr std::size_t SET_NAME_BYTES = 27;
constexpr std::size_t SET_RECORD_COUNT_OFFSET = 27;
constexpr std::size_t SET_TONE_COUNT_OFFSET = 28;
constexpr std::size_t SET_HEADER_BYTES = 29;  // the skipped table follows
constexpr std::size_t SET_TABLE_BYTES_PER_RECORD = 2;
// Timbre and patch memory hold 128 records each; a 129th would be written
// beyond its area.
constexpr std::size_t SET_MAX_RECORDS = 128;
// Tone memory holds 64 tones; a 65th would need the middle address byte
// 80H, which is no MIDI data byte.
constexpr std::size_t SET_MAX_TONES = 64;

struct SetFile {
    int kind = SET_KIND_TIMBRE;
    std::array<std::uint8_t, SET_NAME_BYTES> name{};
    std::vector<Bytes> records;  // each 8 or 38 bytes, by kind
    std::vector<Bytes> tones;    // each 246 bytes
};

// 8 for timbres, 38 for patches.
std::size_t set_record_bytes(int kind);
// Where the records begin in a file of `record_count` records.
constexpr std::size_t set_records_offset(std::size_t record_count) {
    return SET_HEADER_BYTES + SET_TABLE_BYTES_PER_RECORD * record_count;
}
// SET_KIND_TIMBRE for a name ending in .tmb, SET_KIND_PATCH for .ptc
// (letters in any case).
std::optional<int> set_kind_of_name(std::string_view path);
// The name up to its first zero byte.
std::string set_name_text(const SetFile& set);

// Reads a file of the kind `out.kind` says. Fails, with `error` set, on a
// file shorter than its counts say, more than 128 timbres or patches, more
// than 64 tones or a record byte of 80H or more. Bytes behind the last tone
// are never read.
bool read_set_file(const Bytes& file, SetFile& out, std::string& error);
// What is wrong with a set for writing (records of the wrong size, too
// many, a byte of 80H or more); empty when nothing is.
std::string set_file_error(const SetFile& set);
// The file, the skipped table written as zeros. The set must have no error.
Bytes write_set_file(const SetFile& set);

}  // namespace d10
