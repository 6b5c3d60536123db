// Included by a test file that checks the host's or the simulator's lines
// in its own process: those lines in English (the tools' own language)
// whatever the developer's locale, as the tests run with LANGUAGE=ja for
// the designed screens.
#pragma once

#include "host/catalog.h"

namespace test_support {

inline const bool english_tool_texts = [] {
    host::set_tool_catalog({});
    return true;
}();

}  // namespace test_support
