// What is wrong with the built-in simulator's settings (MPU_SIM, d10sim's
// --settings), in the user's language.
#pragma once

#include <string>

#include "synth/settings.h"

namespace simstack {

// "bad value \"maybe\" for setting \"active_sensing\"", through the tools'
// catalog.
std::string settings_problem_text(const synth::SettingsProblem& problem);

}  // namespace simstack
