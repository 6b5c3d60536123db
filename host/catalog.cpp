#include "host/catalog.h"

#include <algorithm>
#include <clocale>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

#include "d10/wording.h"
#include "host/program_directory.h"

namespace host {

namespace {

constexpr std::uint32_t MO_MAGIC = 0x950412DE;
constexpr std::uint32_t MO_MAGIC_SWAPPED = 0xDE120495;

std::optional<Catalog> chosen_catalog;
std::optional<Catalog> chosen_tool_catalog;

bool set(const char* value) {
    return value != nullptr && *value != '\0';
}

// The language part of a locale name: "en" of "en_US.UTF-8@euro".
std::string language_part(const std::string& name) {
    return name.substr(0, name.find_first_of("_.@"));
}

bool keeps_designed_texts(const std::string& name) {
    const std::string part = language_part(name);
    return part == "C" || part == "POSIX" || part == "ja";
}

bool keeps_tool_texts(const std::string& name) {
    const std::string part = language_part(name);
    return part == "C" || part == "POSIX" || part == "en";
}

// A locale name and its shorter forms, as gettext tries them:
// ll_CC.codeset@modifier, ll_CC@modifier, ll_CC, ll.
void add_with_shorter_forms(std::vector<std::string>& names, const std::string& name) {
    auto add = [&names](const std::string& candidate) {
        for (const std::string& known : names)
            if (known == candidate) return;
        names.push_back(candidate);
    };
    add(name);
    const std::size_t at = name.find('@');
    const std::string modifier = at == std::string::npos ? "" : name.substr(at);
    const std::string base = name.substr(0, at);
    const std::string without_codeset = base.substr(0, base.find('.'));
    if (!modifier.empty()) add(without_codeset + modifier);
    add(without_codeset);
    add(language_part(name));
}

class Reader {
  public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}

    bool swapped = false;

    std::optional<std::uint32_t> word(std::uint64_t offset) const {
        if (offset + 4 > bytes_.size()) return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const auto byte = static_cast<unsigned char>(bytes_[offset + static_cast<unsigned>(i)]);
            value |= static_cast<std::uint32_t>(byte) << (swapped ? 8 * (3 - i) : 8 * i);
        }
        return value;
    }

    // The string that the (length, offset) pair at `entry` describes.
    std::optional<std::string> text(std::uint64_t entry) const {
        const auto length = word(entry);
        const auto offset = word(entry + 4);
        if (!length || !offset) return std::nullopt;
        if (std::uint64_t{*offset} + *length > bytes_.size()) return std::nullopt;
        return bytes_.substr(*offset, *length);
    }

  private:
    const std::string& bytes_;
};

Catalog catalog_from_environment(const std::vector<std::string>& languages, const char* domain) {
    if (languages.empty()) return {};
    const std::vector<std::string> directories = catalog_directories();
    for (const std::string& language : languages) {
        for (const std::string& directory : directories) {
            Catalog catalog =
                read_catalog(directory + "/" + language + "/LC_MESSAGES/" + domain + ".mo");
            if (!catalog.empty()) return catalog;
        }
    }
    return {};
}

std::vector<std::string> languages_of(const char* language, const char* lc_all,
                                      const char* lc_messages, const char* lang,
                                      bool (*keeps_own_texts)(const std::string&)) {
    const char* locale = nullptr;
    for (const char* value : {lc_all, lc_messages, lang}) {
        if (set(value)) {
            locale = value;
            break;
        }
    }
    std::vector<std::string> names;
    if (locale == nullptr || std::string(locale) == "C" || std::string(locale) == "POSIX")
        return names;

    std::vector<std::string> wanted;
    if (language != nullptr) {
        const std::string list = language;
        std::size_t start = 0;
        while (start <= list.size()) {
            const std::size_t colon = std::min(list.find(':', start), list.size());
            if (colon > start) wanted.push_back(list.substr(start, colon - start));
            start = colon + 1;
        }
    }
    // An empty LANGUAGE, or one of colons alone, leaves the locale's own.
    if (wanted.empty()) wanted.push_back(locale);
    for (const std::string& name : wanted) {
        if (keeps_own_texts(name)) break;
        add_with_shorter_forms(names, name);
    }
    return names;
}

}  // namespace

std::vector<std::string> catalog_languages(const char* language, const char* lc_all,
                                           const char* lc_messages, const char* lang) {
    return languages_of(language, lc_all, lc_messages, lang, keeps_designed_texts);
}

std::vector<std::string> tool_catalog_languages(const char* language, const char* lc_all,
                                                const char* lc_messages, const char* lang) {
    return languages_of(language, lc_all, lc_messages, lang, keeps_tool_texts);
}

Catalog read_catalog(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return {};

    Reader reader(bytes);
    const auto magic = reader.word(0);
    if (!magic || (*magic != MO_MAGIC && *magic != MO_MAGIC_SWAPPED)) return {};
    reader.swapped = *magic == MO_MAGIC_SWAPPED;
    const auto revision = reader.word(4);
    const auto count = reader.word(8);
    const auto originals = reader.word(12);
    const auto translations = reader.word(16);
    // Major revision 0 and 1 share the tables read here.
    if (!revision || (*revision >> 16) > 1 || !count || !originals || !translations) return {};

    Catalog catalog;
    for (std::uint64_t i = 0; i < *count; ++i) {
        const auto original = reader.text(*originals + 8 * i);
        const auto translation = reader.text(*translations + 8 * i);
        if (!original || !translation) return {};
        // The header (empty key), texts with a context or a plural form
        // (none of the designed texts has one), and untranslated entries.
        if (original->empty() || translation->empty()) continue;
        if (original->find('\0') != std::string::npos ||
            original->find('\x04') != std::string::npos)
            continue;
        catalog.emplace(*original, *translation);
    }
    return catalog;
}

std::vector<std::string> catalog_directories() {
    std::vector<std::string> directories;
    const std::string program_directory = directory_of_program();
    if (!program_directory.empty()) {
        directories.push_back(program_directory + "/" D10_LOCALEDIR_FROM_BINDIR);
        directories.push_back(program_directory + "/../locale");
    }
    directories.push_back(D10_LOCALEDIR);
    return directories;
}

const Catalog& console_catalog() {
    if (!chosen_catalog)
        chosen_catalog = catalog_from_environment(
            catalog_languages(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                              std::getenv("LC_MESSAGES"), std::getenv("LANG")),
            D10_TEXT_DOMAIN);
    return *chosen_catalog;
}

void set_tool_catalog(const Catalog& catalog) {
    chosen_tool_catalog = catalog;
    d10::set_translator(catalog.empty() ? nullptr : &tool_text);
}

const char* tool_text(const char* english) {
    if (!chosen_tool_catalog)
        chosen_tool_catalog = catalog_from_environment(
            tool_catalog_languages(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                                   std::getenv("LC_MESSAGES"), std::getenv("LANG")),
            D10_TEXT_DOMAIN "-tools");
    const auto found = chosen_tool_catalog->find(english);
    return found == chosen_tool_catalog->end() ? english : found->second.c_str();
}

void choose_tool_language() {
    // Any text of the catalog loads it.
    tool_text("");
    if (chosen_tool_catalog->empty()) return;
    // The data layer's sentences (a file's problems, a refused selection)
    // are the tools' texts too.
    d10::set_translator(&tool_text);
    std::setlocale(LC_CTYPE, "");
#ifdef LC_MESSAGES  // not a category of Windows' C runtime
    std::setlocale(LC_MESSAGES, "");
#endif
}

std::string formatted_list(const char* format, std::va_list args) {
    return d10::filled(format, args);
}

std::string formatted(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string text = formatted_list(format, args);
    va_end(args);
    return text;
}

const char* tool_plural(unsigned long count, const char* one, const char* many) {
    return tool_text(count == 1 ? one : many);
}

std::string count_text(unsigned long count, const char* one, const char* many) {
    return formatted(tool_plural(count, one, many), count);
}

void set_console_catalog(const Catalog& catalog) {
    chosen_catalog = catalog;
}

const char* console_text(const char* designed) {
    const Catalog& catalog = console_catalog();
    if (catalog.empty()) return designed;
    const auto found = catalog.find(designed);
    return found == catalog.end() ? designed : found->second.c_str();
}

}  // namespace host
