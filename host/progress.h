// What the programs that read back by data request print as they go: a line per area, updated in
// place on a terminal while its requests are made.
#pragma once

#include <cstdint>
#include <string>

#include "midi/readback.h"

namespace host {

class AreaProgress {
  public:
    AreaProgress();
    // On a terminal: the area's name and how far it has come, on one line
    // that the next call writes over.
    void show(const d10::Area& area, std::uint32_t done_bytes, std::uint32_t total_bytes);
    // On a terminal: the text on that one line.
    void show(const std::string& text);
    // A line of its own; a progress line is cleared first.
    void line(const std::string& text);
    // The progress line cleared, for a line on standard error.
    void clear();

  private:
    bool terminal_;
    bool shown_ = false;
};

// Off: no area lines at all, for a program whose standard output carries
// JSON alone (--json).
void set_progress_lines(bool shown);

// "the request for 07 02 00 (256 bytes)"
std::string request_text(const midi::Span& span);

}  // namespace host
