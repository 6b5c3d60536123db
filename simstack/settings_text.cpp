/*
 * Words a refused setting as one message, its text picked by the kind of problem and filled with
 * the key.
 */
#include "simstack/settings_text.h"

#include "host/catalog.h"

namespace simstack {

std::string settings_problem_text(const synth::SettingsProblem& problem) {
    using Kind = synth::SettingsProblem::Kind;
    switch (problem.kind) {
        case Kind::unknown_setting:
            return host::formatted(host::tool_text("unknown setting \"%s\""), problem.key.c_str());
        case Kind::bad_value:
            // Value first, then key: a reworded text must keep this order.
            return host::formatted(host::tool_text("bad value \"%s\" for setting \"%s\""),
                                   problem.value.c_str(), problem.key.c_str());
        // Breaks out to the last return, so every path yields a text.
        case Kind::needs_value:
            break;
    }
    return host::formatted(host::tool_text("setting \"%s\" needs a value"), problem.key.c_str());
}

}  // namespace simstack
