#include "d10/set_file.h"

#include <algorithm>
#include <cctype>

#include "d10/memory_map.h"
#include "d10/wording.h"

namespace d10 {

namespace {

bool ends_with_letters(std::string_view text, std::string_view lower) {
    if (text.size() < lower.size()) return false;
    for (std::size_t i = 0; i < lower.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - lower.size() + i])) !=
            lower[i])
            return false;
    return true;
}

bool all_data_bytes(const Bytes& record) {
    for (std::uint8_t byte : record)
        if (byte > 0x7F) return false;
    return true;
}

}  // namespace

std::size_t set_record_bytes(int kind) {
    return kind == SET_KIND_PATCH ? PATCH_RECORD_BYTES : TIMBRE_RECORD_BYTES;
}

std::optional<int> set_kind_of_name(std::string_view path) {
    if (ends_with_letters(path, ".tmb")) return SET_KIND_TIMBRE;
    if (ends_with_letters(path, ".ptc")) return SET_KIND_PATCH;
    return std::nullopt;
}

std::string set_name_text(const SetFile& set) {
    std::string text;
    for (std::uint8_t byte : set.name) {
        if (byte == 0) break;
        text += static_cast<char>(byte);
    }
    return text;
}

bool read_set_file(const Bytes& file, SetFile& out, std::string& error) {
    out.records.clear();
    out.tones.clear();
    if (file.size() < SET_HEADER_BYTES) {
        error = translated("shorter than a set file's head");
        return false;
    }
    std::copy(file.begin(), file.begin() + SET_NAME_BYTES, out.name.begin());
    const std::size_t record_count = file[SET_RECORD_COUNT_OFFSET];
    const std::size_t tone_count = file[SET_TONE_COUNT_OFFSET];
    if (record_count > SET_MAX_RECORDS) {
        error = sentence("%zu records: timbre and patch memory hold 128 each", record_count);
        return false;
    }
    if (tone_count > SET_MAX_TONES) {
        error = sentence("%zu tones: tone memory holds 64", tone_count);
        return false;
    }
    const std::size_t record_bytes = set_record_bytes(out.kind);
    std::size_t at = set_records_offset(record_count);
    if (file.size() < at + record_count * record_bytes + tone_count * TONE_RECORD_BYTES) {
        error = translated("shorter than its counts say");
        return false;
    }
    // `refusal` says where a byte of 80H or more is, by the record's number.
    auto take = [&](std::size_t bytes, std::vector<Bytes>& into, const char* refusal) {
        const auto first = file.begin() + static_cast<std::ptrdiff_t>(at);
        into.emplace_back(first, first + static_cast<std::ptrdiff_t>(bytes));
        if (!all_data_bytes(into.back())) {
            error = sentence(refusal, into.size());
            return false;
        }
        at += bytes;
        return true;
    };
    for (std::size_t n = 0; n < record_count; ++n)
        if (!take(record_bytes, out.records,
                  out.kind == SET_KIND_PATCH ? wording("a byte of 80H or more in patch %zu")
                                             : wording("a byte of 80H or more in timbre %zu")))
            return false;
    for (std::size_t n = 0; n < tone_count; ++n)
        if (!take(TONE_RECORD_BYTES, out.tones, wording("a byte of 80H or more in tone %zu")))
            return false;
    return true;
}

std::string set_file_error(const SetFile& set) {
    if (set.kind != SET_KIND_TIMBRE && set.kind != SET_KIND_PATCH)
        return translated("an unknown set kind");
    if (set.records.size() > SET_MAX_RECORDS)
        return translated("more than 128 records: timbre and patch memory hold 128 each");
    if (set.tones.size() > SET_MAX_TONES)
        return translated("more than 64 tones: tone memory holds 64");
    const std::size_t record_bytes = set_record_bytes(set.kind);
    for (std::size_t n = 0; n < set.records.size(); ++n) {
        if (set.records[n].size() != record_bytes)
            return sentence("record %zu of %zu bytes, not %zu", n + 1, set.records[n].size(),
                            record_bytes);
        if (!all_data_bytes(set.records[n]))
            return sentence("a byte of 80H or more in record %zu", n + 1);
    }
    for (std::size_t n = 0; n < set.tones.size(); ++n) {
        if (set.tones[n].size() != TONE_RECORD_BYTES)
            return sentence("tone %zu of %zu bytes, not 246", n + 1, set.tones[n].size());
        if (!all_data_bytes(set.tones[n]))
            return sentence("a byte of 80H or more in tone %zu", n + 1);
    }
    return "";
}

Bytes write_set_file(const SetFile& set) {
    Bytes file(set.name.begin(), set.name.end());
    file.push_back(static_cast<std::uint8_t>(set.records.size()));
    file.push_back(static_cast<std::uint8_t>(set.tones.size()));
    file.resize(set_records_offset(set.records.size()), 0);
    for (const Bytes& record : set.records) file.insert(file.end(), record.begin(), record.end());
    for (const Bytes& tone : set.tones) file.insert(file.end(), tone.begin(), tone.end());
    return file;
}

}  // namespace d10
