// The sentences this layer gives (what a reader could not take from a file,
// why a bank does not fit a model, a refused selection) are English printf
// formats. A program that speaks another language installs its translation
// once at its start; each format is passed through it before it is filled,
// so that a translation can order its words as its language wants. Until
// then, and in the programs that install none, the English stands.
#pragma once

#include <cstdarg>
#include <string>

namespace d10 {

// English text in, the text to show out (the English itself when there is
// no translation). The text given back must live as long as the program.
using Translator = const char* (*)(const char* english);

// From now on, every text of this layer goes through `translator`; null
// restores the English.
void set_translator(Translator translator) noexcept;

// A text of this layer in the installed language.
const char* translated(const char* english) __attribute__((format_arg(1)));

// A sentence: the format in the installed language, filled in by printf's
// rules. The compiler checks the English format against the arguments; the
// catalog check keeps every translation's conversions in the same order.
std::string sentence(const char* format, ...) __attribute__((format(printf, 1, 2)));

// printf into a string, the format as given: the one way this layer and
// the ones above it fill in a format.
std::string filled(const char* format, std::va_list args);

// A name (a file, a port, a word the user gave) as a sentence quotes it:
// in double quotes.
std::string quoted(const std::string& text);

// The format for a count in the form for its number ("%zu byte",
// "%zu bytes"): both are texts of this layer, and the language gives each
// its form.
const char* plural(unsigned long count, const char* one, const char* many)
    __attribute__((format_arg(2))) __attribute__((format_arg(3)));

// Marks a text where it is defined (a table of names, a constant) and gives
// it back unchanged: it is shown through translated(), and the catalog
// check finds it here.
constexpr __attribute__((format_arg(1))) const char* wording(const char* english) {
    return english;
}

}  // namespace d10
