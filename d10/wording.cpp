#include "d10/wording.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace d10 {

namespace {

std::atomic<Translator> installed{nullptr};

}  // namespace

void set_translator(Translator translator) noexcept {
    installed.store(translator);
}

const char* translated(const char* english) {
    const Translator translator = installed.load();
    return translator ? translator(english) : english;
}

std::string filled(const char* format, std::va_list args) {
    std::va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(text.size() - 1);
    return text;
}

std::string sentence(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string text = filled(translated(format), args);
    va_end(args);
    return text;
}

const char* plural(unsigned long count, const char* one, const char* many) {
    return translated(count == 1 ? one : many);
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

}  // namespace d10
