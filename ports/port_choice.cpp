/*
 * Sorts the word that names a MIDI interface into a kind and a target, and words the refusals a
 * user reads when a port cannot be used. chosen_port_word settles which word counts, and
 * parse_port_word then goes by its prefix alone, opening nothing. A word with no known prefix
 * passes as a device path, so a mistyped one is accepted at this stage.
 */
#include "ports/port_choice.h"

#include <cstdlib>
#include <cstring>

#include "host/catalog.h"
#include "host/console.h"
#include "ports/alsa_port.h"
#include "ports/device_text.h"
#include "ports/jack_port.h"

namespace ports {

using host::formatted;
using host::shown_text;
using host::tool_text;
using host::translatable;

namespace {

constexpr const char* SIM_WORD = "sim";
constexpr const char* SIM_PREFIX = "sim:";

bool starts_with(const std::string& text, const char* prefix) {
    // Searching backwards from position 0 can match only at the start, so the rest of the text is
    // not scanned.
    return text.rfind(prefix, 0) == 0;
}

}  // namespace

bool parse_port_word(const char* word, PortChoice& port, std::string& reason) {
    // Every field goes back to its default, `share` included, so a caller sets `share` after this
    // call.
    port = PortChoice{};
    port.word = word == nullptr ? "" : word;
    const std::string& text = port.word;
    struct Prefixed {
        const char* prefix;
        PortChoice::Kind kind;
        const char* nothing_named;
    };
    const Prefixed prefixed[] = {
        {SIM_PREFIX, PortChoice::Kind::simulated, translatable("no state file named")},
        {JACK_PREFIX, PortChoice::Kind::jack,
         translatable("no JACK port named: jack:CLIENT, jack:PORT or jack:OUT,IN (--list-ports "
                      "lists them)")},
        {ALSA_SEQ_PREFIX, PortChoice::Kind::seq,
         translatable("no sequencer port named: seq:CLIENT:PORT (--list-ports lists them)")},
    };
    // "sim" has no colon and matches no prefix below; without this line it would be taken for a
    // device path.
    if (text.empty() || text == SIM_WORD) return true;
    for (const Prefixed& form : prefixed) {
        if (!starts_with(text, form.prefix)) continue;
        port.kind = form.kind;
        port.target = text.substr(std::strlen(form.prefix));
        // "sim:a.bin" leaves the target "a.bin"; "sim:" leaves none and is refused, with the kind
        // already set.
        if (!port.target.empty()) return true;
        reason = tool_text(form.nothing_named);
        return false;
    }
    // alsa-lib's names keep their prefix: hw:1,0 is the whole name.
    if (starts_with(text, ALSA_RAWMIDI_PREFIX)) {
        port.kind = PortChoice::Kind::rawmidi;
        port.target = text;
        if (text.size() > std::strlen(ALSA_RAWMIDI_PREFIX)) return true;
        reason = tool_text("no ALSA device named: hw:CARD,DEVICE (--list-ports lists them)");
        return false;
    }
    port.kind = PortChoice::Kind::device;
    port.target = text;
    return true;
}

std::string chosen_port_word(const std::optional<std::string>& option_word) {
    // An option given with an empty word still wins over MPU_PORT and selects the default.
    if (option_word) return *option_word;
    const char* environment = std::getenv("MPU_PORT");
    return environment == nullptr ? "" : environment;
}

std::string cannot_open_text(const std::string& word) {
    return formatted(tool_text("cannot open MIDI interface %s"), quoted(word).c_str());
}

std::string shared_input_text(const std::string& far_input, const std::string& sender) {
    return formatted(tool_text("another program already sends to %s (from %s): two at once "
                               "leave the synthesizer holding a mix of both (--share-port "
                               "sends alongside it)"),
                     shown_text(far_input).c_str(), shown_text(sender).c_str());
}

}  // namespace ports
