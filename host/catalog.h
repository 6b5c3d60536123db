// The screens in other languages: the designed texts are the keys of a GNU
// message catalog (LOCALEDIR/LANG/LC_MESSAGES/d10mem.mo, made by msgfmt
// from po/LANG.po), which gives each its translation.
//
// The language is chosen here from the environment rather than through
// setlocale() and gettext(): glibc ignores every catalog when the locale
// the variables name is not generated on the machine, and a machine with
// C.UTF-8 alone should still show English screens to whoever asks for them.
// The catalog file is read directly; its format is GNU gettext's.
#pragma once

#include <cstdarg>
#include <map>
#include <string>
#include <vector>

namespace host {

// Marks a designed text that is printed through a variable (a table of
// titles), so that the catalog's extraction (xgettext -kN_) finds it.
#define N_(text) text

// The catalog names to try, best first, as gettext reads the variables:
// the locale for messages is the first of LC_ALL, LC_MESSAGES, LANG that is
// set and not empty; unset, "C" or "POSIX", it keeps the designed texts,
// and so does LANGUAGE then. Otherwise LANGUAGE, a list separated by
// colons, is taken in its place when it names any. Each name comes with its shorter
// forms (en_US.UTF-8: en_US.UTF-8, en_US, en). The list stops at the first
// Japanese (ja) or C name, as the designed texts are Japanese.
std::vector<std::string> catalog_languages(const char* language, const char* lc_all,
                                           const char* lc_messages, const char* lang);

using Catalog = std::map<std::string, std::string>;

// The messages of a .mo file, either byte order; the header entry and
// empty translations are left out. Empty when the file cannot be read or
// is not a whole catalog.
Catalog read_catalog(const std::string& path);

// The directories searched for catalogs, in order: the install prefix's
// locale directory beside the program's own bin directory (so a tree
// installed under any prefix finds its catalogs), then the build tree's
// (the programs, tests and tools are one directory below the build's top),
// then the one configured at build time.
std::vector<std::string> catalog_directories();

// The catalog for this process's environment, or an empty one. Taken once.
const Catalog& console_catalog();
// For the tests: the catalog the console uses from now on.
void set_console_catalog(const Catalog& catalog);

// The translation of a designed text, or the text itself.
const char* console_text(const char* designed);

// The tools' own texts, whose language is English: a second catalog
// (LOCALEDIR/LANG/LC_MESSAGES/d10mem-tools.mo, from po/tools/LANG.po),
// keyed by the English texts and chosen by the same rules, the list
// stopping at the first English (en) or C name instead.
std::vector<std::string> tool_catalog_languages(const char* language, const char* lc_all,
                                                const char* lc_messages, const char* lang);
// The translation of a tool's text for this process's environment, or the
// text itself. A translation keeps its text's printf conversions (the
// compiler checks a format given through it against its arguments).
const char* tool_text(const char* english) __attribute__((format_arg(1)));
// printf into a string, for a line that is put together before it is
// shown (a note, a refusal handed to the caller): a tool's one format,
// wrapped in tool_text, and its arguments. No sentence is glued from pieces
// so that a translation can order its words as its language wants.
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with the arguments of a caller's own variadic function.
std::string formatted_list(const char* format, std::va_list args);
// The tools' language chosen at the start of a run: when the environment
// asks for a language the tools' catalog has, the C library's own messages
// (strerror's reasons) are asked for in it too (LC_MESSAGES, with LC_CTYPE
// for their encoding); numbers keep the C form. In English, or when the
// locale is not on the machine, the reasons stay English. The data layer's
// sentences are shown in the tools' language from then on.
void choose_tool_language();
// The format for a count, in the form for its number: `one` and `many` are
// marked translatable where they are given ("the request for %s (%u byte)",
// "... (%u bytes)"); the language's catalog gives each its form.
const char* tool_plural(unsigned long count, const char* one, const char* many);
// A count with its noun: `one` and `many` as for tool_plural, with the one
// conversion %lu ("%lu byte", "%lu bytes").
std::string count_text(unsigned long count, const char* one, const char* many);
// Marks a text of the tools' catalog where it is defined (a help constant,
// a table of texts) and gives it back unchanged: the text is looked up with
// tool_text where it is shown, and the catalog check finds it here.
constexpr const char* translatable(const char* english) {
    return english;
}
// For the tests: the tools' catalog from now on, the data layer's
// sentences included.
void set_tool_catalog(const Catalog& catalog);

}  // namespace host
