/*
 * Turns a Json value into text with dump, whose default error handler would throw on invalid
 * UTF-8.
 */
#include "banks/json.h"

namespace banks {

std::string json_line(const Json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_pretty(const Json& value) {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace banks
