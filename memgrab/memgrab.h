// memgrab: saves the D-10's whole memory from a handshake bulk dump.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/disk_file.h"
#include "host/dump_file.h"
#include "host/transfer_progress.h"
#include "ports/port_options.h"

namespace memgrab {

// command_code before a message's fifth byte has come.
constexpr std::int16_t COMMAND_NONE = -1;

// The dump is received into a file of its own beside the dump file, which
// takes the dump file's place only once the EOD message is written and the
// data are on the disk: a dump that does not finish (Ctrl-C, a full disk,
// a synthesizer switched off) leaves the last good backup as it was. A
// FIFO or a device given as the dump file holds no backup to keep and is
// written straight away.
// The partial file is claimed when the program starts and held to its end
// (host/disk_file.h), so that a second memgrab, memread or memconv on the
// same dump file is refused before it asks or shows anything.
struct DumpTarget {
    FILE* stream = nullptr;
    host::PlacedFile file;  // the dump file, through a symbolic link to its target
    host::Claim claim = host::Claim::failed;
    std::string claim_error;
    bool finished = true;
};
// The program's state, in one place: the reception state of the design,
// set before the first byte is taken, and what the receiver keeps across
// messages.
struct Memgrab {
    bool in_message = false;
    bool message_error = false;
    std::int16_t command_code = COMMAND_NONE;
    bool dump_done = false;
    std::int16_t byte_count = 0;
    // Wider than the design's 16 and 32 bits: the counts shown never wrap.
    std::int64_t block_number = 1;
    std::int64_t total_bytes = 0;
    std::int16_t message_buffer[host::MESSAGE_CAPACITY] = {};

    // A synthesizer at another unit: the current message's device ID (when
    // not 10H), how many messages in a row came from it, and whether the
    // user has been told.
    std::int16_t other_device = -1;
    int other_unit_run = 0;
    bool other_unit_told = false;
    // The message last written to the file, to know its repetition.
    std::int16_t last_message[host::MESSAGE_CAPACITY] = {};
    std::int16_t last_count = 0;
    // The data bytes the WSD announced and those received, beside the
    // block lines on a terminal.
    host::TransferProgress progress{"bytes"};
    std::uint64_t data_received = 0;
    // The dump file being written, and why it could not be opened.
    DumpTarget target;
    std::string open_failure;
};
extern Memgrab program;

void print_usage();
void print_instructions();
int write_message(const std::int16_t* message, std::int16_t count, FILE* stream);
// 0 once the EOD message is written, 1 when a write failed.
int receive_dump(FILE* stream);
// `port`: what --port said (none: MPU_PORT's word).
int memgrab_main(int argc, char** argv, const ports::PortOption& port = {});

}  // namespace memgrab
