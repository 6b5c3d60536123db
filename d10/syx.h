// .syx files: exclusive messages back to back, nothing else, as librarians
// and `amidi -r` save them and `amidi -s` sends them. A bank in one is
// nearly always a one-way dump of DT1 messages; reading one is
// split_messages (d10/dump_file.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "d10/message.h"

namespace d10 {

// Roland's own files, and the synthesizer's dumps, cut data into packets
// that never cross a multiple of 256 addresses (two steps of the middle
// address byte): at most 256 data bytes each.
constexpr std::uint32_t PACKET_BOUNDARY = 256;

// DT1 messages for `count` bytes from `linear` on, cut on 256-address
// boundaries, appended to `out`.
void append_dt1_packets(std::vector<Bytes>& out, std::uint8_t device, std::uint32_t linear,
                        const std::uint8_t* data, std::size_t count);

// The messages back to back.
Bytes join_messages(const std::vector<Bytes>& messages);

}  // namespace d10
