#include "d10/syx.h"

#include <algorithm>

namespace d10 {

void append_dt1_packets(std::vector<Bytes>& out, std::uint8_t device, std::uint32_t linear,
                        const std::uint8_t* data, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const std::uint32_t at = linear + static_cast<std::uint32_t>(done);
        const std::size_t room = (at / PACKET_BOUNDARY + 1) * PACKET_BOUNDARY - at;
        const std::size_t take = std::min(room, count - done);
        out.push_back(dt1(device, at, data + done, take));
        done += take;
    }
}

Bytes join_messages(const std::vector<Bytes>& messages) {
    Bytes joined;
    for (const Bytes& message : messages)
        joined.insert(joined.end(), message.begin(), message.end());
    return joined;
}

}  // namespace d10
