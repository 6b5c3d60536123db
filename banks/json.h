// The tools' JSON, written and read by nlohmann's library: objects keep their
// keys in the order they were set, and a string that is not valid UTF-8 (a
// file name in another encoding) is written with U+FFFD in place of each bad
// sequence instead of ending the program.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace banks {

using Json = nlohmann::ordered_json;

// One line, no spaces between the items.
std::string json_line(const Json& value);
// Indented by two spaces a level, for a file a person reads and edits.
std::string json_pretty(const Json& value);

}  // namespace banks
