/*
 * Asks ALSA's raw devices, the ALSA sequencer and JACK in turn for their MIDI ports and gathers
 * the answers in one listing. Ports become lines that begin with the word to give --port; a source
 * that cannot be reached becomes a note. A failure in one source does not keep the next from being
 * asked.
 */
#include <alsa/asoundlib.h>

#include <string>
#include <vector>

#include "host/catalog.h"
#include "ports/jack_port.h"
#include "ports/port_options.h"

// The ports Linux has, for --list-ports: ALSA's through alsa-lib, JACK's
// through libjack.

namespace ports {

using host::formatted;
using host::tool_text;

namespace {

constexpr std::size_t WORD_COLUMN = 28;

// Takes the place of alsa-lib's own handler, which prints to standard error; the notes of the
// listing report a missing source instead.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

std::string line_of(const std::string& word, const std::string& what) {
    std::string line = word;
    // "hw:1,0,0" has 8 characters and gets 20 spaces, so its description starts at column 28. A
    // word of 28 characters or more gets two spaces, so the two never run together.
    line += word.size() < WORD_COLUMN ? std::string(WORD_COLUMN - word.size(), ' ') : "  ";
    return line + what;
}

// The rawmidi devices of every card, as amidi -l finds them.
void list_rawmidi(PortListing& listing) {
    // -1 asks for the first card; snd_card_next sets it back to -1 after the last, which ends the
    // loop.
    int card = -1;
    bool any_card = false;
    while (snd_card_next(&card) == 0 && card >= 0) {
        any_card = true;
        snd_ctl_t* control = nullptr;
        const std::string card_name = "hw:" + std::to_string(card);
        // A card that cannot be opened is passed over, but it has been counted, so the note about
        // no sound card stays away.
        if (snd_ctl_open(&control, card_name.c_str(), 0) < 0) continue;
        int device = -1;
        while (snd_ctl_rawmidi_next_device(control, &device) == 0 && device >= 0) {
            snd_rawmidi_info_t* info = nullptr;
            snd_rawmidi_info_malloc(&info);
            snd_rawmidi_info_set_device(info, static_cast<unsigned>(device));
            snd_rawmidi_info_set_subdevice(info, 0);
            // The query fails for a direction the device does not have, so asking once for each
            // stream tells what it can do.
            snd_rawmidi_info_set_stream(info, SND_RAWMIDI_STREAM_INPUT);
            const bool in = snd_ctl_rawmidi_info(control, info) == 0;
            snd_rawmidi_info_set_stream(info, SND_RAWMIDI_STREAM_OUTPUT);
            const bool out = snd_ctl_rawmidi_info(control, info) == 0;
            // Copied into a string because the name belongs to `info`, which is freed next.
            const std::string name = snd_rawmidi_info_get_name(info);
            snd_rawmidi_info_free(info);
            const std::string word = card_name + "," + std::to_string(device) + ",0";
            const char* const what = in && out ? tool_text("ALSA rawmidi in and out: %s")
                                     : in      ? tool_text("ALSA rawmidi in: %s")
                                               : tool_text("ALSA rawmidi out: %s");
            listing.lines.push_back(line_of(word, formatted(what, name.c_str())));
        }
        snd_ctl_close(control);
    }
    if (!any_card)
        listing.notes.push_back(tool_text("ALSA rawmidi: no sound card on this machine"));
}

// The sequencer's ports that take and give MIDI, as aconnect -l shows them.
void list_seq(PortListing& listing) {
    snd_seq_t* seq = nullptr;
    // Opening the sequencer makes this program a client of it too, which is why the loop below
    // leaves out its own number.
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
        listing.notes.push_back(tool_text("ALSA sequencer: none on this machine"));
        return;
    }
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_malloc(&client);
    snd_seq_port_info_malloc(&port);
    snd_seq_client_info_set_client(client, -1);
    const unsigned both = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ |
                          SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
    while (snd_seq_query_next_client(seq, client) >= 0) {
        const int number = snd_seq_client_info_get_client(client);
        if (number == snd_seq_client_id(seq)) continue;
        snd_seq_port_info_set_client(port, number);
        // The port search starts again at -1 for each client; otherwise it would go on from the
        // number where the previous client's ended.
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0) {
            const unsigned caps = snd_seq_port_info_get_capability(port);
            // All four bits are required, reading and writing and subscribing to both, so a port
            // that goes one way only is left out. So is one marked as not to be shown to other
            // programs.
            if ((caps & both) != both || (caps & SND_SEQ_PORT_CAP_NO_EXPORT) != 0) continue;
            listing.lines.push_back(line_of(
                "seq:" + std::to_string(number) + ":" +
                    std::to_string(snd_seq_port_info_get_port(port)),
                formatted(tool_text("ALSA sequencer: %s: %s"), snd_seq_client_info_get_name(client),
                          snd_seq_port_info_get_name(port))));
        }
    }
    snd_seq_port_info_free(port);
    snd_seq_client_info_free(client);
    snd_seq_close(seq);
}

void list_jack(PortListing& listing) {
    std::vector<JackPortEntry> ports;
    std::string error;
    if (!list_jack_ports(ports, error)) {
        listing.notes.push_back(formatted(tool_text("JACK: %s"), error.c_str()));
        return;
    }
    for (const JackPortEntry& port : ports)
        listing.lines.push_back(line_of(
            JACK_PREFIX + port.name, port.output ? tool_text("JACK MIDI output (from the far end)")
                                                 : tool_text("JACK MIDI input (to the far end)")));
    // A server that answers but has no MIDI ports gets a note of its own, distinct from the error
    // above.
    if (ports.empty()) listing.notes.push_back(tool_text("JACK: the server has no MIDI ports"));
}

}  // namespace

PortListing list_ports() {
    // Comes before the first ALSA call, since the searches below may already raise errors. The
    // handler holds for the whole process and is not put back.
    snd_lib_error_set_handler(quiet_alsa);
    PortListing listing;
    list_rawmidi(listing);
    list_seq(listing);
    list_jack(listing);
    return listing;
}

}  // namespace ports
