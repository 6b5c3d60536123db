// A bank file checked before a program sends anything for it: any bank
// file (a .INT dump, a .syx, a .mid, a set file), the bytes of the
// synthesizer's memory it holds by address, those that memcomp compares
// and memload writes, and a damaged file refused.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "d10/bank.h"
#include "d10/memory_map.h"

namespace d10 {

struct CheckedBank {
    d10::Bank bank;
    // A patch set's records are compared as memprep verifies them: without
    // their last byte (always 00 in the synthesizer).
    bool patch_set = false;
    // Bytes the file writes to areas of the D-10 family outside its memory
    // map (the D-5's blocks, the display): not compared.
    std::uint32_t not_compared_bytes = 0;
    // Which of those areas the file writes, in the tools' language ("the
    // D-5's blocks at 0D 00 00", "the display", or both); empty without
    // such bytes.
    std::string not_compared_areas;

    // A handshake dump stands for whole records: every record it touches,
    // and with a WSD that announces the whole dump of ALL every record of
    // the dumped areas. A byte of those the file lacks (a DAT cut short by
    // a lost 00 on the cable, a dump broken off) is a difference, not a
    // byte to pass over.
    bool dump = false;
    bool whole_dump = false;
    std::set<std::uint32_t> touched_records;  // their first addresses
    // "the WSD announces 22662 bytes, the DAT messages hold 22661"; empty
    // when they agree or the file is no dump.
    std::string frame_note;

    // The file holds the byte at the address, and it is compared.
    bool compared(const d10::Area& area, std::uint32_t linear) const;
    // The file ought to hold the byte at the address, and lacks it.
    bool missing(const d10::Area& area, std::uint32_t linear) const;
    // The file stands for the whole record (it is a dump that touches it,
    // or announces it): only then may a byte of it be missing.
    bool stands_for_record(const d10::Area& area, std::uint32_t record) const;

  private:
    bool compared_position(const d10::Area& area, std::uint32_t linear) const;
};

// False, with a one-line reason that names the byte offset where one
// applies, for a file that cannot be read, is damaged (a message with a
// wrong checksum, cut short or malformed), writes addresses outside the
// D-10/D-20's memory (a bank for another model) or holds no memory data.
bool load_checked_bank(const std::string& path, CheckedBank& source, std::string& error,
                       FileReader reader = read_file);
// The same on the bytes of a file named `path`, as read.
bool check_bank_file(const std::string& path, Bytes file, CheckedBank& source, std::string& error);
// The same checks on a bank read by another reader (the JSON form, read a
// layer up); a dump's frame is load_checked_bank's to check.
bool check_bank(Bank bank, CheckedBank& source, std::string& error);

}  // namespace d10
