// memput: puts a dump file back into the D-10 with the handshake protocol.
#pragma once

#include <cstdint>

// Reads of the interface in which the synthesizer's reply must begin:
// about ten seconds at the original machine's pace. A synthesizer that is
// not connected, set to another unit or not in its load state never
// answers; the message then fails like one answered with a lost byte.
constexpr long REPLY_WAIT_READS = 20000;

void print_usage();
void print_instructions();
int load_dump();
int send_block(const std::uint8_t* message, std::int16_t length);
int memput_main(int argc, char** argv);
