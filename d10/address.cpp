#include "d10/address.h"

namespace d10 {

std::uint32_t three_byte_value(const std::uint8_t* bytes) {
    return linear_address(bytes[0], bytes[1], bytes[2]);
}

}  // namespace d10
