// MPU_PORT's names for a device: ALSA's "hw:" names and paths.
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "host/device_link.h"
#include "host/device_text.h"

namespace host {

namespace {

// An ALSA card id ("UM1") to its number: /proc/asound/UM1 links to card1.
bool card_number_for(const std::string& id, const std::string& asound_dir, unsigned long& number,
                     std::string& error) {
    bool id_like =
        !id.empty() && id.size() <= 32 && std::isalpha(static_cast<unsigned char>(id[0]));
    for (char c : id)
        id_like = id_like && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    char target[64] = {};
    const ssize_t length =
        id_like ? readlink((asound_dir + "/" + id).c_str(), target, sizeof target - 1) : -1;
    const std::string link =
        length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "";
    if (link.rfind("card", 0) == 0 && parse_number(link.substr(4), 255, number)) return true;
    error = id_like ? "no ALSA card with the id " + quoted(id) + " (amidi -l lists the cards)"
                    : "not an ALSA device name of the form hw:CARD,DEVICE";
    return false;
}

}  // namespace

bool device_path_for(const std::string& name, std::string& path, std::string& error,
                     const std::string& asound_dir) {
    if (name.rfind("hw:", 0) != 0) {
        path = name;
        return true;
    }
    // hw:CARD[,DEVICE[,SUBDEVICE]], the card by number or id, the others
    // by number; ALSA's own CARD= and DEV= prefixes are taken too.
    std::vector<unsigned long> numbers;
    std::size_t start = 3;
    for (;;) {
        const std::size_t comma = name.find(',', start);
        std::string field = name.substr(start, comma - start);
        const char* prefix = numbers.empty() ? "CARD=" : numbers.size() == 1 ? "DEV=" : "";
        if (*prefix != '\0' && field.rfind(prefix, 0) == 0) field.erase(0, std::strlen(prefix));
        const bool card_id = numbers.empty() && !field.empty() &&
                             !std::isdigit(static_cast<unsigned char>(field[0]));
        unsigned long value = 0;
        if (card_id) {
            if (!card_number_for(field, asound_dir, value, error)) return false;
        } else if (numbers.size() == 3 || !parse_number(field, 255, value)) {
            error = "not an ALSA device name of the form hw:CARD,DEVICE";
            return false;
        }
        numbers.push_back(value);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (numbers.size() == 3 && numbers[2] != 0) {
        error = "a subdevice other than 0 cannot be chosen through the device node";
        return false;
    }
    if (numbers.size() == 1) numbers.push_back(0);
    path = "/dev/snd/midiC" + std::to_string(numbers[0]) + "D" + std::to_string(numbers[1]);
    return true;
}

}  // namespace host
