// The small texts of device names and MPU_WAIT_MS: a decimal field, and a
// name in quotes (the suite's one way, d10::quoted) as the device link's
// reports write it.
#pragma once

#include <string>

#include "d10/wording.h"

namespace ports {

using d10::quoted;

// Up to five decimal digits, at most `limit`.
inline bool parse_number(const std::string& text, unsigned long limit, unsigned long& value) {
    if (text.empty() || text.size() > 5) return false;
    value = 0;
    for (char digit : text) {
        if (digit < '0' || digit > '9') return false;
        value = value * 10 + static_cast<unsigned long>(digit - '0');
    }
    return value <= limit;
}

}  // namespace ports
