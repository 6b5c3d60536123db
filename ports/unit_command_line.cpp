/*
 * Reads the command line of programs that take a unit number, a few optional extras and exactly
 * one file name. The option table is built from the caller's extras, and a callback sorts each key
 * into the CommandLine that is returned. The checks on values return an empty string for success
 * or the reason for refusal.
 */
#include "ports/unit_command_line.h"

#include <cstdlib>
#include <vector>

#include "host/catalog.h"
#include "host/command_line.h"
#include "ports/port_options.h"

namespace ports {

using host::formatted;
using host::tool_text;

namespace {

// These run from 0 to 3, clear of the port options' keys, which start at 0x7000.
enum Key { UNIT, VERIFY, JSON, ONLY };

bool parse_unit(const std::string& text, int& unit) {
    // Two digits at most keep atoi well within range; "017" is refused for its length.
    if (text.empty() || text.size() > 2) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    unit = std::atoi(text.c_str());
    // `unit` is written before the range is checked: "40" returns false and leaves 40 there, so
    // use it only after success.
    return unit >= 17 && unit <= 32;
}

}  // namespace

std::string take_unit(const std::string& value, int& unit) {
    if (parse_unit(value, unit)) return "";
    return formatted(tool_text("bad unit number \"%s\": a unit is 17 to 32"), value.c_str());
}

std::string take_only(const std::string& value, std::optional<std::string>& only) {
    std::string error;
    // Parsed only to check it; the text itself is kept, and a refused one leaves `only` as it was.
    if (!d10::Selection::parse(value, error)) return "--only: " + error;
    only = value;
    return "";
}

CommandLine parse_command_line(const char* program, int argc, char** argv, unsigned extras,
                               const std::string& help) {
    std::vector<host::Option> options = {{"unit", 'u', "N", UNIT}, {"json", 0, nullptr, JSON}};
    // An extra not asked for never enters the table, so its key cannot reach the callback.
    if (extras & WITH_VERIFY) options.push_back({"verify", 0, nullptr, VERIFY});
    if (extras & WITH_ONLY) options.push_back({"only", 0, "SELECTION", ONLY});
    CommandLine line;
    const std::vector<std::string> names =
        host::parse_options(program, argc, argv, with_port_options(options), help,
                            [&](int key, const std::string& value) -> std::string {
                                if (take_port_option(key, value, line.port)) return "";
                                if (key == ONLY) return take_only(value, line.only);
                                if (key == VERIFY || key == JSON) {
                                    (key == VERIFY ? line.verify : line.json) = true;
                                    return "";
                                }
                                // Only UNIT is left by now. A new key needs its own branch above,
                                // or its value would be read as a unit number.
                                return take_unit(value, line.unit);
                            });
    // The refusal ends the program, so names[0] below is read only when there is exactly one name.
    if (names.size() != 1)
        host::refuse_command_line(program, names.empty() ? tool_text("no file named")
                                                         : tool_text("more than one file named"));
    line.name = names[0];
    return line;
}

}  // namespace ports
