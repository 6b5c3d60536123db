// memput: puts a dump file back into the D-10 with the handshake protocol.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ports/port_options.h"

namespace memput {

// Reads of the interface in which the synthesizer's reply must begin:
// about ten seconds at the original machine's pace. A synthesizer that is
// not connected, set to another unit or not in its load state never
// answers; the message then fails like one answered with a lost byte.
constexpr long REPLY_WAIT_READS = 20000;

// A dump file is read only up to the end of its EOD message and never
// beyond this many bytes: a dump of the whole memory is about 25 KB (44 KB
// from a D-20).
constexpr long DUMP_FILE_LIMIT = 1L << 20;

// What check_dump found.
constexpr int DUMP_WHOLE = 0;     // read into memory, fit to be sent
constexpr int DUMP_UNOPENED = 1;  // "ファイルオープン出来ません。" shown
constexpr int DUMP_BROKEN = 2;    // its error text shown, nothing to send

// What check_dump found in a file.
struct DumpCheck {
    int result = DUMP_UNOPENED;
    std::vector<std::uint8_t> bytes;  // the file up to the end of its EOD, when whole
    int messages = 0;                 // in `bytes`
    std::string problem;              // which message, at which byte offset, was wrong
};

// The program's state: the file checked, and why a message failed.
struct Memput {
    DumpCheck dump;
    std::string send_failure;  // for the summary line
};
extern Memput program;

void print_usage();
void print_instructions();
// Reads the file at `path` up to its EOD and checks it before anything is
// sent: every message framed F0 ... F7 within 300 bytes, the first a WSD,
// an EOD at the end, every DAT's checksum right. A refused file's text is
// shown on the screen; the result holds the bytes or the problem (for
// standard error) and nothing else is changed.
DumpCheck check_dump(const char* path);
// The designed form: the file named in dump_file_name, checked into the
// program's state; its result.
int check_dump();
const std::string& dump_file_problem();
// Sends the checked file's messages with the handshake: 0 once the EOD is
// acknowledged, 1 when a message failed (its error text shown).
int load_dump();
int send_block(const std::uint8_t* message, std::int16_t length);
// `port`: what --port said (none: MPU_PORT's word).
int memput_main(int argc, char** argv, const ports::PortOption& port = {});

}  // namespace memput
