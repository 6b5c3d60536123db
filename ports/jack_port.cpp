#include "ports/jack_port.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <jack/session.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "d10/message.h"
#include "host/catalog.h"
#include "host/clock.h"

namespace ports {

using host::formatted;
using host::monotonic_us;
using host::tool_text;
using host::translatable;

namespace {

constexpr std::size_t RING_BYTES = 1 << 16;
constexpr std::size_t REAL_TIME_RING_BYTES = 1 << 10;
const char* const NO_SERVER = translatable(
    "no JACK server is running (start one, e.g. jackd -d dummy or qjackctl; on a PipeWire "
    "desktop install pipewire-jack)");
// PipeWire's libjack (pw-jack, or pipewire-jack put in the place of
// jackd's) reaches no server but PipeWire.
const char* const NO_PIPEWIRE = translatable(
    "no JACK server is running: PipeWire's libjack is in use and no PipeWire answers (start "
    "it, e.g. systemctl --user start pipewire wireplumber, or for jackd run the program "
    "without pw-jack)");

bool pipewire_libjack() {
    static const bool pipewire = std::strstr(jack_get_version_string(), "PipeWire") != nullptr;
    return pipewire;
}

// PipeWire's libjack lets a second client take the name of a running one,
// JackUseExactName or not (other clients then see the second one's ports
// as NAME-SERIAL:PORT, and NAME:PORT stays the first one's): d10sim would
// print a word that selects the other client. jackd refuses it.
bool shares_its_name(jack_client_t* client, const std::string& name) {
    if (name != jack_get_client_name(client)) return false;
    char* own = jack_client_get_uuid(client);
    char* named = jack_get_uuid_for_client_name(client, name.c_str());
    const bool shared = own != nullptr && named != nullptr && std::strcmp(own, named) != 0;
    jack_free(own);
    jack_free(named);
    return shared;
}

void quiet(const char*) {}

// The distance from frame `from` to frame `to`, either way, on the count
// that wraps round.
std::int64_t frames_between(std::uint32_t from, std::uint32_t to) {
    return static_cast<std::int32_t>(to - from);
}

// JACK's own messages ("Cannot connect to server socket") say less than
// ours and would stand between the program's lines.
void silence_jack() {
    static const bool done = [] {
        jack_set_error_function(quiet);
        jack_set_info_function(quiet);
        return true;
    }();
    (void)done;
}

jack_client_t* open_client(const std::string& name, bool exact_name, std::string& error) {
    silence_jack();
    jack_status_t status{};
    const int options = JackNoStartServer | (exact_name ? JackUseExactName : 0);
    jack_client_t* client = nullptr;
    // A busy server may be slow to take a new client: a few tries.
    for (int attempt = 0; attempt < 3 && client == nullptr; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        client = jack_client_open(name.c_str(), static_cast<jack_options_t>(options), &status);
        if ((status & JackServerFailed) != 0 && (status & JackServerError) == 0) break;
    }
    if (client != nullptr && !(exact_name && shares_its_name(client, name))) return client;
    // A taken name: PipeWire's client that shares it, or jackd's refusal,
    // which comes as a server error (a client of another name asks).
    bool taken = client != nullptr || (status & JackNameNotUnique) != 0;
    if (client != nullptr) jack_client_close(client);
    if (!taken && exact_name) {
        jack_client_t* probe = jack_client_open("d10-probe", JackNoStartServer, nullptr);
        if (probe != nullptr) {
            char* uuid = jack_get_uuid_for_client_name(probe, name.c_str());
            taken = uuid != nullptr;
            jack_free(uuid);
            jack_client_close(probe);
        }
    }
    if (taken)
        error = formatted(
            tool_text("a JACK client named \"%s\" is already running: choose another name"),
            name.c_str());
    else if ((status & JackServerError) != 0)
        error =
            tool_text("the JACK server did not take the client (it may be overloaded): try again");
    else if ((status & JackServerFailed) != 0)
        error = tool_text(pipewire_libjack() ? NO_PIPEWIRE : NO_SERVER);
    else
        error = formatted(tool_text("the JACK server refused a client named \"%s\""), name.c_str());
    return nullptr;
}

struct MidiPorts {
    std::vector<JackPortEntry> all;
    const JackPortEntry* find(const std::string& name) const {
        for (const auto& port : all)
            if (port.name == name) return &port;
        return nullptr;
    }
    // The ports of one client, one way.
    std::vector<std::string> of_client(const std::string& client, bool output) const {
        std::vector<std::string> found;
        for (const auto& port : all)
            if (port.name.rfind(client + ":", 0) == 0 && (output ? port.output : port.input))
                found.push_back(port.name);
        return found;
    }
};

MidiPorts midi_ports(jack_client_t* client) {
    MidiPorts ports;
    const char** names = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, 0);
    for (const char** name = names; name != nullptr && *name != nullptr; ++name) {
        jack_port_t* port = jack_port_by_name(client, *name);
        if (port == nullptr) continue;
        const int flags = jack_port_flags(port);
        ports.all.push_back(
            {*name, (flags & JackPortIsOutput) != 0, (flags & JackPortIsInput) != 0});
    }
    jack_free(names);
    return ports;
}

std::string client_of(const std::string& port) {
    return port.substr(0, port.find(':'));
}

// The other way of an interface that a bridge shows as one port each way,
// named alike but for the direction: PipeWire's Midi-Bridge
// ("...:(capture_0) UM-ONE MIDI 1" and "...:(playback_0) UM-ONE MIDI 1")
// and a2jmidid ("a2j:UM-ONE [20] (capture): UM-ONE MIDI 1" and its
// "(playback)"). Empty when the name has no such direction.
std::string bridged_partner(const std::string& port) {
    static const std::pair<const char*, const char*> directions[] = {
        {"(capture_", "(playback_"},
        {"(capture)", "(playback)"},
    };
    for (const auto& [capture, playback] : directions) {
        for (const auto& [from, to] :
             {std::pair{capture, playback}, std::pair{playback, capture}}) {
            const std::size_t at = port.find(from);
            if (at != std::string::npos)
                return port.substr(0, at) + to + port.substr(at + std::strlen(from));
        }
    }
    return "";
}

// A refusal of a target word, with where to find the words.
std::string listed(const std::string& refusal) {
    return formatted(tool_text("%s (--list-ports lists the JACK MIDI ports)"), refusal.c_str());
}

// The far end's output (read from) and input (written to) for a target word.
bool resolve_target(const MidiPorts& ports, const std::string& target, std::string& from,
                    std::string& to, std::string& error) {
    std::vector<std::string> words;
    const std::size_t comma = target.find(',');
    if (comma != std::string::npos) {
        words = {target.substr(0, comma), target.substr(comma + 1)};
    } else if (ports.find(target) != nullptr) {
        // One port: its client's only port the other way makes the pair,
        // or for a bridge's port, its partner by name.
        const JackPortEntry& port = *ports.find(target);
        auto partners = ports.of_client(client_of(target), !port.output);
        const JackPortEntry* partner = ports.find(bridged_partner(target));
        if (partners.size() != 1 && partner != nullptr && partner->output != port.output)
            partners = {partner->name};
        if (partners.size() != 1) {
            error = listed(tool_text("name the port for the other way too: jack:OUT,IN"));
            return false;
        }
        words = {target, partners.front()};
    } else {
        const auto outputs = ports.of_client(target, true);
        const auto inputs = ports.of_client(target, false);
        if (outputs.empty() && inputs.empty()) {
            error =
                listed(formatted(tool_text("no JACK MIDI port or client \"%s\""), target.c_str()));
            return false;
        }
        if (outputs.size() != 1 || inputs.size() != 1) {
            error = listed(formatted(
                tool_text("the JACK client \"%s\" has several MIDI ports: name them, jack:OUT,IN"),
                target.c_str()));
            return false;
        }
        words = {outputs.front(), inputs.front()};
    }
    for (const std::string& word : words) {
        const JackPortEntry* port = ports.find(word);
        if (port == nullptr) {
            error = listed(formatted(tool_text("no JACK MIDI port \"%s\""), word.c_str()));
            return false;
        }
        (port->output ? from : to) = word;
    }
    if (from.empty() || to.empty()) {
        error = listed(tool_text("a pair needs a MIDI output and a MIDI input port"));
        return false;
    }
    return true;
}

// The ports "out" and "in", on one client or on two. A program that talks
// to a synthesizer client with ports both ways has its input on a client of
// its own: two clients that each feed the other form a loop in the JACK
// graph, where the server may run both at once and an event written by one
// in a cycle can miss the other's read (a reply lost now and then). With the
// input apart the graph runs the program's output, the far end, then the
// program's input, in order.
class JackPort : public MessagePort {
  public:
    JackPort(jack_client_t* out_client, jack_client_t* in_client)
        : out_client_(out_client), in_client_(in_client) {}
    ~JackPort() override {
        jack_deactivate(out_client_);
        if (in_client_ != out_client_) jack_deactivate(in_client_);
        jack_client_close(out_client_);
        if (in_client_ != out_client_) jack_client_close(in_client_);
        if (input_ring_ != nullptr) jack_ringbuffer_free(input_ring_);
        if (output_ring_ != nullptr) jack_ringbuffer_free(output_ring_);
        if (real_time_ring_ != nullptr) jack_ringbuffer_free(real_time_ring_);
        if (wake_fd_ >= 0) close(wake_fd_);
    }

    bool start(std::string& error) {
        in_ = jack_port_register(in_client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        out_ = jack_port_register(out_client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        input_ring_ = jack_ringbuffer_create(RING_BYTES);
        output_ring_ = jack_ringbuffer_create(RING_BYTES);
        real_time_ring_ = jack_ringbuffer_create(REAL_TIME_RING_BYTES);
        wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (in_ == nullptr || out_ == nullptr || input_ring_ == nullptr ||
            output_ring_ == nullptr || real_time_ring_ == nullptr || wake_fd_ < 0) {
            error = tool_text("cannot make the JACK client's MIDI ports");
            return false;
        }
        frames_per_second_ = jack_get_sample_rate(out_client_);
        pacer_ = FramePacer(static_cast<std::uint32_t>(frames_per_second_));
        if (in_client_ == out_client_) {
            jack_set_process_callback(out_client_, &JackPort::both_callback, this);
        } else {
            jack_set_process_callback(out_client_, &JackPort::output_callback, this);
            jack_set_process_callback(in_client_, &JackPort::input_callback, this);
            jack_on_shutdown(in_client_, &JackPort::shutdown_callback, this);
        }
        jack_on_shutdown(out_client_, &JackPort::shutdown_callback, this);
        jack_set_port_connect_callback(out_client_, &JackPort::connect_callback, this);
        jack_set_port_registration_callback(out_client_, &JackPort::registration_callback, this);
        jack_set_client_registration_callback(out_client_, &JackPort::client_callback, this);
        if (jack_activate(out_client_) != 0 ||
            (in_client_ != out_client_ && jack_activate(in_client_) != 0)) {
            error = tool_text("the JACK server would not run the client");
            return false;
        }
        return true;
    }

    bool connect(const std::string& from, const std::string& to, std::string& error) {
        const int read_from = jack_connect(in_client_, from.c_str(), jack_port_name(in_));
        const int write_to = jack_connect(out_client_, jack_port_name(out_), to.c_str());
        if ((read_from != 0 && read_from != EEXIST) || (write_to != 0 && write_to != EEXIST)) {
            error = formatted(tool_text("the JACK server would not connect %s and %s"),
                              from.c_str(), to.c_str());
            return false;
        }
        from_ = from;
        to_ = to;
        watching_ = true;
        return true;
    }

    int wake_fd() const override { return wake_fd_; }

    bool take_input(std::vector<std::uint8_t>& bytes) override {
        std::uint64_t count = 0;
        if (read(wake_fd_, &count, sizeof count) < 0) {
            // Nothing signalled since the last look.
        }
        const std::size_t waiting = jack_ringbuffer_read_space(input_ring_);
        const std::size_t at = bytes.size();
        bytes.resize(at + waiting);
        jack_ringbuffer_read(input_ring_, reinterpret_cast<char*>(bytes.data() + at), waiting);
        // Real-time bytes (a synthesizer's active sensing) answer nothing.
        if (std::any_of(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(),
                        [](std::uint8_t byte) { return byte < d10::FIRST_REAL_TIME; }))
            input_since_sent_ = true;
        return still_linked() && !gone_;
    }

    bool send_message(const std::uint8_t* bytes, std::size_t length) override {
        if (!still_linked() || gone_) return false;
        const bool real_time = length == 1 && bytes[0] >= d10::FIRST_REAL_TIME;
        // What follows input answers it: it goes as soon as the graph can
        // take it (FramePacer).
        const Header header{static_cast<std::uint32_t>(length), jack_get_time(),
                            real_time || input_since_sent_};
        if (!real_time) input_since_sent_ = false;
        // A real-time byte cuts in ahead of the messages waiting for the
        // cable, as on a cable; one that finds no room is lost, as the
        // clock's next byte follows it.
        if (real_time) {
            if (jack_ringbuffer_write_space(real_time_ring_) >= sizeof header + 1) {
                jack_ringbuffer_write(real_time_ring_, reinterpret_cast<const char*>(&header),
                                      sizeof header);
                jack_ringbuffer_write(real_time_ring_, reinterpret_cast<const char*>(bytes), 1);
                queued_.fetch_add(1);
            }
            return true;
        }
        // The process callback takes whole messages only, at cable speed
        // (FramePacer): the ring of 64 KiB holds more than a program writes
        // before it waits for an answer, and fills only for a stopped server.
        const std::uint64_t give_up = monotonic_us() + 2000000;
        while (jack_ringbuffer_write_space(output_ring_) < sizeof header + length) {
            if (gone_ || monotonic_us() > give_up) {
                reason_ = tool_text("the JACK server takes no MIDI from the program");
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        jack_ringbuffer_write(output_ring_, reinterpret_cast<const char*>(&header), sizeof header);
        jack_ringbuffer_write(output_ring_, reinterpret_cast<const char*>(bytes), length);
        queued_.fetch_add(1);
        return true;
    }

    void drain(std::uint32_t timeout_ms) override {
        const std::uint64_t give_up = monotonic_us() + std::uint64_t{timeout_ms} * 1000;
        while (!gone_ && sent_.load() < queued_.load() && monotonic_us() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The last cycle's events reach the far end in the next one.
        const std::uint64_t period_us =
            std::uint64_t{jack_get_buffer_size(out_client_)} * 1000000 / frames_per_second_;
        if (!gone_) std::this_thread::sleep_for(std::chrono::microseconds(2 * period_us + 1000));
    }

    // A message the far end sends in one cycle reaches the program's input
    // client in that cycle or the next, whose start the program wakes for.
    std::uint64_t delivery_latency_us() const override {
        return 2 * std::uint64_t{jack_get_buffer_size(out_client_)} * 1000000 / frames_per_second_;
    }

    bool connected() const override {
        return jack_port_connected(in_) > 0 || jack_port_connected(out_) > 0;
    }

    std::string gone_reason() const override {
        if (disconnected_)
            return formatted(tool_text("the far end's ports %s and %s are gone or disconnected"),
                             from_.c_str(), to_.c_str());
        return reason_.empty() ? tool_text("the JACK server has stopped") : reason_;
    }

  private:
    // What precedes each message in the ring: its length, and when the
    // link handed it over, on the server's clock.
    struct Header {
        std::uint32_t size;
        jack_time_t handed_us;
        bool leads;
    };

    static int both_callback(jack_nframes_t frames, void* self) {
        static_cast<JackPort*>(self)->take_events(frames);
        static_cast<JackPort*>(self)->give_events(frames);
        return 0;
    }
    static int input_callback(jack_nframes_t frames, void* self) {
        static_cast<JackPort*>(self)->take_events(frames);
        return 0;
    }
    static int output_callback(jack_nframes_t frames, void* self) {
        static_cast<JackPort*>(self)->give_events(frames);
        return 0;
    }
    static void shutdown_callback(void* self) {
        auto* port = static_cast<JackPort*>(self);
        port->gone_ = true;
        const std::uint64_t one = 1;
        if (write(port->wake_fd_, &one, sizeof one) < 0) {
            // Already signalled.
        }
    }

    // The far end's client ended, or a patchbay or jack_disconnect took a
    // connection away: nothing more can reach the synthesizer or come back,
    // and the program is to hear it at once rather than wait through every
    // request left. The server tells of it in its notification thread
    // (a killed client's ports as their end, not as disconnections), where
    // the graph may not show it yet: the connections are looked at again
    // whenever the port is used, and the notification only wakes the port.
    static void connect_callback(jack_port_id_t, jack_port_id_t, int, void* self) { wake(self); }
    static void registration_callback(jack_port_id_t, int, void* self) { wake(self); }
    static void client_callback(const char*, int, void* self) { wake(self); }
    static void wake(void* self) {
        const std::uint64_t one = 1;
        if (write(static_cast<JackPort*>(self)->wake_fd_, &one, sizeof one) < 0) {
            // Already signalled.
        }
    }
    // False, the port gone, once the far end's ports, linked both ways
    // before, are not. A server may show a connection it was asked for
    // only a while later (PipeWire does): until both have been seen, none
    // is missed.
    bool still_linked() {
        if (!watching_) return true;
        if (jack_port_connected_to(out_, to_.c_str()) != 0 &&
            jack_port_connected_to(in_, from_.c_str()) != 0) {
            seen_linked_ = true;
            return true;
        }
        if (!seen_linked_) return true;
        disconnected_ = true;
        gone_ = true;
        return false;
    }

    // In the server's real-time threads: nothing here may block.
    void take_events(jack_nframes_t frames) {
        void* in_buffer = jack_port_get_buffer(in_, frames);
        const std::uint32_t events = jack_midi_get_event_count(in_buffer);
        bool came = false;
        for (std::uint32_t i = 0; i < events; ++i) {
            jack_midi_event_t event{};
            if (jack_midi_event_get(&event, in_buffer, i) != 0) continue;
            // A ring that is full holds what a link that does not read has
            // left; the rest is lost, as on a cable nobody reads.
            const std::size_t room = jack_ringbuffer_write_space(input_ring_);
            const std::size_t size = std::min(room, event.size);
            if (size == 0) continue;
            jack_ringbuffer_write(input_ring_, reinterpret_cast<const char*>(event.buffer), size);
            came = true;
        }
        if (came) {
            const std::uint64_t one = 1;
            if (write(wake_fd_, &one, sizeof one) < 0) {
                // Already signalled.
            }
        }
    }

    void give_events(jack_nframes_t frames) {
        void* out_buffer = jack_port_get_buffer(out_, frames);
        jack_midi_clear_buffer(out_buffer);
        const jack_nframes_t cycle_start = jack_last_frame_time(out_client_);
        give_from(real_time_ring_, out_buffer, cycle_start, frames, false);
        give_from(output_ring_, out_buffer, cycle_start, frames, true);
    }

    // The ring's messages that the cable takes in this cycle, in order.
    void give_from(jack_ringbuffer_t* ring, void* out_buffer, jack_nframes_t cycle_start,
                   jack_nframes_t frames, bool spaced) {
        for (;;) {
            Header header{};
            if (jack_ringbuffer_peek(ring, reinterpret_cast<char*>(&header), sizeof header) !=
                    sizeof header ||
                jack_ringbuffer_read_space(ring) < sizeof header + header.size)
                break;
            std::uint32_t offset = 0;
            const jack_nframes_t handed = jack_time_to_frames(out_client_, header.handed_us);
            if (!pacer_.offset_in_cycle(cycle_start, frames, handed, header.leads, offset)) break;
            jack_midi_data_t* room = jack_midi_event_reserve(out_buffer, offset, header.size);
            if (room == nullptr) break;
            jack_ringbuffer_read_advance(ring, sizeof header);
            jack_ringbuffer_read(ring, reinterpret_cast<char*>(room), header.size);
            pacer_.sent(cycle_start + offset, header.size, handed, spaced);
            sent_.fetch_add(1);
        }
    }

    jack_client_t* out_client_;
    jack_client_t* in_client_;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
    jack_ringbuffer_t* input_ring_ = nullptr;
    jack_ringbuffer_t* output_ring_ = nullptr;
    jack_ringbuffer_t* real_time_ring_ = nullptr;
    int wake_fd_ = -1;
    std::uint64_t frames_per_second_ = 48000;
    FramePacer pacer_{48000};
    std::atomic<bool> gone_{false};
    // Set before watching_, and not changed after.
    std::string from_;
    std::string to_;
    std::atomic<bool> watching_{false};
    std::atomic<bool> disconnected_{false};
    std::atomic<bool> seen_linked_{false};
    std::atomic<std::uint64_t> queued_{0};
    std::atomic<std::uint64_t> sent_{0};
    // In the program's thread: input has been taken since the last message
    // was handed over (or none has been yet).
    bool input_since_sent_ = true;
    std::string reason_;
};

}  // namespace

bool FramePacer::offset_in_cycle(std::uint32_t cycle_start, std::uint32_t frames,
                                 std::uint32_t handed, bool leads, std::uint32_t& offset) const {
    if (frames == 0) return false;
    // Never before it was handed over; one handed over before the cycle
    // (a late server: long before) goes at its start. One that follows
    // another keeps the other's lateness, at most a period, so that the
    // distance between them stays as the program made it.
    std::int64_t at = frames_between(cycle_start, handed);
    if (!leads && sent_any_) at += std::min(last_lateness_, frames);
    at = std::max<std::int64_t>(at, 0);
    if (sent_any_) {
        const std::int64_t free = frames_between(cycle_start, cable_free_);
        if (free > at && free <= std::int64_t{frames} + last_cable_frames_) at = free;
    }
    if (at >= frames) return false;
    offset = static_cast<std::uint32_t>(at);
    return true;
}

void FramePacer::sent(std::uint32_t at, std::size_t length, std::uint32_t handed, bool spaced) {
    last_cable_frames_ = cable_frames(length);
    cable_free_ = at + last_cable_frames_;
    sent_any_ = true;
    if (spaced)
        last_lateness_ =
            static_cast<std::uint32_t>(std::max<std::int64_t>(frames_between(handed, at), 0));
}

std::uint32_t FramePacer::cable_frames(std::size_t length) const {
    return static_cast<std::uint32_t>((cable_time_us(length) * frames_per_second_ + 999999) /
                                      1000000);
}

std::unique_ptr<MessagePort> open_jack_port(const std::string& client_name,
                                            const std::string& target, bool exact_name,
                                            std::string& error) {
    jack_client_t* client = open_client(client_name, exact_name, error);
    if (client == nullptr) return nullptr;
    std::string from;
    std::string to;
    if (!target.empty() && !resolve_target(midi_ports(client), target, from, to, error)) {
        jack_client_close(client);
        return nullptr;
    }
    jack_client_t* in_client = client;
    if (!target.empty()) {
        in_client = open_client(client_name + "-in", exact_name, error);
        if (in_client == nullptr) {
            jack_client_close(client);
            return nullptr;
        }
    }
    auto port = std::make_unique<JackPort>(client, in_client);
    if (!port->start(error)) return nullptr;
    if (!target.empty() && !port->connect(from, to, error)) return nullptr;
    return port;
}

bool list_jack_ports(std::vector<JackPortEntry>& ports, std::string& error) {
    jack_client_t* client = open_client("d10-list", false, error);
    if (client == nullptr) return false;
    ports = midi_ports(client).all;
    jack_client_close(client);
    return true;
}

}  // namespace ports
