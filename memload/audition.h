// memload --audition: the patches (or tones) of a bank file sent one at a
// time into the synthesizer's temporary areas (d10/audition.h), stepped
// through from the keyboard, each read back there; its memory is not
// written.
#pragma once

#include "d10/bank.h"
#include "d10/selection.h"

namespace memload {

// 0: each record sent read back equal (or --dry-run listed them); 1: one
// did not, or the file holds none to hear.
int audition(const std::string& path, const d10::Bank& bank, const d10::Selection* only, int unit,
             bool dry_run);

}  // namespace memload
