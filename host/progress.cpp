#include "host/progress.h"

#include <cstdio>

#include "d10/bank.h"
#include "host/catalog.h"
#include "host/terminal.h"

namespace host {

namespace {

bool lines_shown = true;

}  // namespace

void set_progress_lines(bool shown) {
    lines_shown = shown;
}

AreaProgress::AreaProgress() : terminal_(is_terminal(StandardStream::output)) {}

void AreaProgress::show(const d10::Area& area, std::uint32_t done_bytes,
                        std::uint32_t total_bytes) {
    if (!terminal_) return;
    show(formatted(tool_text("%-24s %5u of %5u bytes"), area.name,
                   static_cast<unsigned>(done_bytes), static_cast<unsigned>(total_bytes)));
}

void AreaProgress::show(const std::string& text) {
    if (!terminal_ || !lines_shown) return;
    std::printf("\r%s\033[K", text.c_str());
    std::fflush(stdout);
    shown_ = true;
}

void AreaProgress::line(const std::string& text) {
    if (!lines_shown) return;
    if (shown_) std::fputs("\r\033[K", stdout);
    shown_ = false;
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

void AreaProgress::clear() {
    if (shown_) std::fputs("\r\033[K", stdout);
    shown_ = false;
    std::fflush(stdout);
}

std::string request_text(const midi::Span& span) {
    return formatted(tool_plural(span.size, translatable("the request for %s (%u byte)"),
                                 translatable("the request for %s (%u bytes)")),
                     d10::seven_bit_text(span.start).c_str(), static_cast<unsigned>(span.size));
}

}  // namespace host
