/*
 * Puts ALSA rawmidi devices and ALSA sequencer ports behind the one MessagePort interface, so that
 * DeviceLink can drive either without knowing which it has. The two open functions make the
 * alsa-lib handles non-blocking and, on success, hand them to a port object that closes them in
 * its destructor. From then on the caller sleeps on wake_fd, calls take_input to empty what has
 * come, and passes complete messages to send_message. A false from either of those leaves its
 * cause in reason_, which gone_reason then turns into the text for the user.
 */
#include "ports/alsa_port.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <cerrno>

#include "host/catalog.h"
#include "host/clock.h"
#include "ports/port_choice.h"

namespace ports {

using host::formatted;
using host::monotonic_us;
using host::tool_text;

namespace {

// The longest a device may take no byte before it counts as failed, as for
// a device written directly.
constexpr std::uint64_t WRITE_STALL_US = 2000000;

// Takes the place of alsa-lib's own error printer, which would write to stderr. The errors reach
// the user through the return codes instead. The handler is set for the whole process, not for one
// handle.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

// alsa-lib returns errno values negated, hence the sign change: a code of -16 becomes 16, EBUSY on
// Linux, and gives the text about another program. Codes without advice of their own fall back to
// alsa-lib's wording.
std::string open_error(const std::string& name, int code) {
    switch (-code) {
        case ENOENT:
            return tool_text("no such ALSA rawmidi device (amidi -l or --list-ports lists them)");
        case ENODEV:
            return tool_text("no ALSA card of that name (amidi -l or --list-ports lists them)");
        case EINVAL:
            return tool_text("not an ALSA device name of the form hw:CARD,DEVICE");
        case EBUSY:
            return formatted(tool_text("%s: another program holds it; a sound server such as "
                                       "PipeWire may hold %s: use its JACK port (jack:..., "
                                       "--list-ports lists them)"),
                             snd_strerror(code), name.c_str());
        default:
            return snd_strerror(code);
    }
}

// Owns both handles from construction on: whoever made them must not close them afterwards. Input
// and output are separate handles with separate descriptors, so waiting for one never wakes for
// the other.
class RawmidiPort : public MessagePort {
  public:
    RawmidiPort(snd_rawmidi_t* in, snd_rawmidi_t* out) : in_(in), out_(out) {
        pollfd entry{};
        // The descriptor is kept only if the library filled in exactly one entry; otherwise it
        // stays -1, which poll passes over.
        if (snd_rawmidi_poll_descriptors(in_, &entry, 1) == 1) wake_fd_ = entry.fd;
        pollfd out_entry{};
        if (snd_rawmidi_poll_descriptors(out_, &out_entry, 1) == 1) out_fd_ = out_entry.fd;
    }
    ~RawmidiPort() override {
        snd_rawmidi_close(in_);
        snd_rawmidi_close(out_);
    }

    int wake_fd() const override { return wake_fd_; }

    // Appends to `bytes`, so what the caller still holds there stays in front. The loop reads
    // until the device has nothing left: with 1500 bytes waiting it takes 1024, then 476, and the
    // next read's -EAGAIN ends it with true. That end depends on the handle being non-blocking.
    // Bytes read before an error remain in `bytes` although the result is false.
    bool take_input(std::vector<std::uint8_t>& bytes) override {
        for (;;) {
            std::uint8_t buffer[1024];
            const ssize_t count = snd_rawmidi_read(in_, buffer, sizeof buffer);
            if (count > 0) {
                bytes.insert(bytes.end(), buffer, buffer + count);
                continue;
            }
            if (count == -EAGAIN || count == 0) return true;
            if (count == -EINTR) continue;
            reason_ = snd_strerror(static_cast<int>(count));
            return false;
        }
    }

    // A write may take part of the message, so `done` marks where the next one starts: if 4 of 10
    // bytes go, the next write offers the 6 from offset 4.
    bool send_message(const std::uint8_t* bytes, std::size_t length) override {
        std::size_t done = 0;
        const std::uint64_t give_up = monotonic_us() + WRITE_STALL_US;
        while (done < length) {
            const ssize_t written = snd_rawmidi_write(out_, bytes + done, length - done);
            if (written > 0) {
                done += static_cast<std::size_t>(written);
                continue;
            }
            // A full buffer (-EAGAIN) or a signal (-EINTR) is no failure and leads to another try
            // after the wait below.
            if (written != -EAGAIN && written != -EINTR) {
                reason_ = snd_strerror(static_cast<int>(written));
                return false;
            }
            if (monotonic_us() >= give_up) {
                reason_ = tool_text("it has taken no byte to send for 2 seconds");
                return false;
            }
            pollfd entry{out_fd_, POLLOUT, 0};
            // Sleeps until there is room, but for 10 ms at most, so that the time limit is looked
            // at again. The result can be ignored because the loop tries the write either way.
            // With out_fd_ at -1 this is a plain 10 ms sleep.
            poll(&entry, 1, 10);
        }
        return true;
    }

    void drain(std::uint32_t) override { snd_rawmidi_drain(out_); }

    // Returned by value because DeviceLink::fail asks for the text first and then destroys the
    // port, and still needs the words after that.
    std::string gone_reason() const override {
        return reason_.empty() ? tool_text("device hung up") : reason_;
    }

  private:
    snd_rawmidi_t* in_;
    snd_rawmidi_t* out_;
    int wake_fd_ = -1;
    int out_fd_ = -1;
    // Filled just before take_input or send_message returns false; empty until then.
    std::string reason_;
};

}  // namespace

std::unique_ptr<MessagePort> open_rawmidi_port(const std::string& name, std::string& error) {
    snd_lib_error_set_handler(quiet_alsa);
    snd_rawmidi_t* in = nullptr;
    snd_rawmidi_t* out = nullptr;
    // One call opens both directions under the same name. Non-blocking mode is what lets the
    // discarding loop below and take_input come to an end when no input waits.
    const int code = snd_rawmidi_open(&in, &out, name.c_str(), SND_RAWMIDI_NONBLOCK);
    if (code < 0) {
        error = open_error(name, code);
        return nullptr;
    }
    // Bytes that came before the program did are nobody's.
    std::uint8_t buffer[256];
    while (snd_rawmidi_read(in, buffer, sizeof buffer) > 0) {
    }
    // The port object owns both handles from here.
    return std::make_unique<RawmidiPort>(in, out);
}

}  // namespace ports

namespace ports {

namespace {

// Size of the coders' buffers and of the buffer for one decoded event. An exclusive message longer
// than this leaves in several events: 600 bytes go out as 512 and then 88.
constexpr long SEQ_EVENT_BYTES = 512;

// Uses one sequencer handle for both directions. MIDI from the far end and the system's
// announcements arrive in the same queue, so take_input has to tell them apart.
class SeqPort : public MessagePort {
  public:
    // `far`: the port connected to, whose going away (or a connection to
    // it taken away) the system's announce port tells of; nullptr for a
    // port that others connect to.
    SeqPort(snd_seq_t* seq, int port, const snd_seq_addr_t* far) : seq_(seq), port_(port) {
        if (far != nullptr) {
            far_ = *far;
            watching_ = true;
        }
        // A coder remembers how far it is in a message, so sending and receiving have one each and
        // cannot disturb one another.
        snd_midi_event_new(SEQ_EVENT_BYTES, &encoder_);
        snd_midi_event_new(SEQ_EVENT_BYTES, &decoder_);
        // Turns off running status in the decoded bytes: two notes in a row both carry their
        // status byte, and a reader can start at any message.
        snd_midi_event_no_status(decoder_, 1);
        pollfd entry{};
        if (snd_seq_poll_descriptors(seq_, &entry, 1, POLLIN) == 1) wake_fd_ = entry.fd;
    }
    ~SeqPort() override {
        if (encoder_ != nullptr) snd_midi_event_free(encoder_);
        if (decoder_ != nullptr) snd_midi_event_free(decoder_);
        // Closing the client also removes its port and the connections made to it.
        snd_seq_close(seq_);
    }

    int wake_fd() const override { return wake_fd_; }

    bool take_input(std::vector<std::uint8_t>& bytes) override {
        for (;;) {
            snd_seq_event_t* event = nullptr;
            const int result = snd_seq_event_input(seq_, &event);
            // -EAGAIN means that nothing waits. -ENOSPC means that the kernel's queue overflowed
            // and events were lost; the port itself still works, so this is not reported as its
            // end.
            if (result == -EAGAIN || result == -ENOSPC) return true;
            if (result < 0) {
                reason_ = snd_strerror(result);
                return false;
            }
            // Has to come before decoding, since an announcement has no MIDI bytes and would
            // otherwise pass unnoticed.
            if (far_end_gone(*event)) {
                reason_ = formatted(tool_text("the far end's sequencer port %d:%d is gone or "
                                              "disconnected"),
                                    far_.client, far_.port);
                return false;
            }
            // An exclusive message may come in several events: each gives
            // its bytes as they stand.
            std::uint8_t buffer[SEQ_EVENT_BYTES];
            const long count = snd_midi_event_decode(decoder_, buffer, sizeof buffer, event);
            // News that does not concern the far end, such as another program's port starting,
            // decodes to a negative count and adds nothing.
            if (count > 0) bytes.insert(bytes.end(), buffer, buffer + count);
            // The 0 asks about the library's own buffer without fetching from the kernel. Events
            // in that buffer no longer make wake_fd readable, so returning with some left could
            // leave them lying until the next arrival. Those still in the kernel do wake the
            // caller.
            if (snd_seq_event_input_pending(seq_, 0) == 0) return true;
        }
    }

    bool send_message(const std::uint8_t* bytes, std::size_t length) override {
        std::size_t done = 0;
        while (done < length) {
            snd_seq_event_t event;
            snd_seq_ev_clear(&event);
            const long used = snd_midi_event_encode(encoder_, bytes + done,
                                                    static_cast<long>(length - done), &event);
            if (used <= 0) break;
            done += static_cast<std::size_t>(used);
            // The encoder has used up the bytes without completing an event; it keeps them and
            // goes on from there at the next call.
            if (event.type == SND_SEQ_EVENT_NONE) continue;
            snd_seq_ev_set_source(&event, static_cast<unsigned char>(port_));
            // Addressed to the port's subscribers rather than to a fixed port, so the same code
            // serves a connected target and a port that others connect to. Direct delivery
            // bypasses the sequencer's timing queues.
            snd_seq_ev_set_subs(&event);
            snd_seq_ev_set_direct(&event);
            // An exclusive event points into the encoder's buffer, so it must be sent before the
            // next encode call overwrites that.
            const int result = snd_seq_event_output_direct(seq_, &event);
            if (result < 0) {
                reason_ = snd_strerror(result);
                return false;
            }
        }
        return true;
    }

    void drain(std::uint32_t) override { snd_seq_drain_output(seq_); }

    std::string gone_reason() const override {
        return reason_.empty() ? tool_text("the sequencer port went away") : reason_;
    }

    // Someone has subscribed to the port, either way: a program reaching
    // it, or aconnect joining a rawmidi device of snd-virmidi to it. The
    // query is one request to the kernel that leaves the event buffers of
    // the bridge's thread alone.
    bool connected() const override {
        // Connections that the program made itself count as well, so a port opened with a target
        // answers true while they last.
        return subscribed(SND_SEQ_QUERY_SUBS_READ) || subscribed(SND_SEQ_QUERY_SUBS_WRITE);
    }

  private:
    bool same(const snd_seq_addr_t& a, const snd_seq_addr_t& b) const {
        return a.client == b.client && a.port == b.port;
    }
    // The announce port's news of the far end: its client or port ended, or
    // a connection between it and the program's port taken away.
    bool far_end_gone(const snd_seq_event_t& event) const {
        // Ordinary clients' events are ruled out first, so that music is never read as an
        // announcement.
        if (!watching_ || event.source.client != SND_SEQ_CLIENT_SYSTEM) return false;
        const snd_seq_addr_t own{static_cast<unsigned char>(snd_seq_client_id(seq_)),
                                 static_cast<unsigned char>(port_)};
        switch (event.type) {
            case SND_SEQ_EVENT_CLIENT_EXIT:
                // Compares the client alone, because all of a client's ports end with it.
                return event.data.addr.client == far_.client;
            case SND_SEQ_EVENT_PORT_EXIT:
                return same(event.data.addr, far_);
            case SND_SEQ_EVENT_PORT_UNSUBSCRIBED:
                // Announcements cover the whole system, so both ends must match, in either
                // direction. With the far end at 20:0 and this port at 128:0, the loss of 20:0 to
                // 128:0 or of 128:0 to 20:0 counts, but that of 20:0 to 129:0 does not.
                return (same(event.data.connect.sender, far_) &&
                        same(event.data.connect.dest, own)) ||
                       (same(event.data.connect.sender, own) &&
                        same(event.data.connect.dest, far_));
            default:
                return false;
        }
    }

    bool subscribed(snd_seq_query_subs_type_t type) const {
        snd_seq_query_subscribe_t* query = nullptr;
        if (snd_seq_query_subscribe_malloc(&query) < 0) return true;
        snd_seq_addr_t root{};
        root.client = static_cast<unsigned char>(snd_seq_client_id(seq_));
        root.port = static_cast<unsigned char>(port_);
        snd_seq_query_subscribe_set_root(query, &root);
        snd_seq_query_subscribe_set_type(query, type);
        snd_seq_query_subscribe_set_index(query, 0);
        // Index 0 asks for the first subscriber; the query fails when there is none, so success
        // alone proves a connection.
        const bool any = snd_seq_query_port_subscribers(seq_, query) >= 0;
        snd_seq_query_subscribe_free(query);
        return any;
    }

    snd_seq_t* seq_;
    int port_;
    snd_midi_event_t* encoder_ = nullptr;
    snd_midi_event_t* decoder_ = nullptr;
    int wake_fd_ = -1;
    std::string reason_;
    snd_seq_addr_t far_{};
    // far_ has a meaning only while this is true.
    bool watching_ = false;
};

// Another client's port that sends into `target` besides the program's
// own, as "CLIENT:PORT (NAME)"; empty when there is none. Only the
// target's senders are asked: a monitor that reads from it takes nothing
// from the synthesizer's memory.
std::string other_sender(snd_seq_t* seq, const snd_seq_addr_t& target) {
    snd_seq_query_subscribe_t* query = nullptr;
    if (snd_seq_query_subscribe_malloc(&query) < 0) return "";
    snd_seq_query_subscribe_set_root(query, &target);
    snd_seq_query_subscribe_set_type(query, SND_SEQ_QUERY_SUBS_WRITE);
    std::string other;
    // Walks the subscriber list until the query fails past its end. If it holds 128:0 (this
    // program) and 130:1, index 0 is skipped and index 1 gives "130:1", with the client's name
    // added if it can be had.
    for (int index = 0;; ++index) {
        snd_seq_query_subscribe_set_index(query, index);
        if (snd_seq_query_port_subscribers(seq, query) < 0) break;
        const snd_seq_addr_t* sender = snd_seq_query_subscribe_get_addr(query);
        if (sender->client == snd_seq_client_id(seq)) continue;
        other = std::to_string(sender->client) + ":" + std::to_string(sender->port);
        snd_seq_client_info_t* info = nullptr;
        if (snd_seq_client_info_malloc(&info) == 0) {
            if (snd_seq_get_any_client_info(seq, sender->client, info) == 0)
                other += std::string(" (") + snd_seq_client_info_get_name(info) + ")";
            snd_seq_client_info_free(info);
        }
        break;
    }
    snd_seq_query_subscribe_free(query);
    return other;
}

}  // namespace

std::unique_ptr<MessagePort> open_seq_port(const std::string& client_name,
                                           const std::string& target, bool share,
                                           std::string& error) {
    snd_lib_error_set_handler(quiet_alsa);
    snd_seq_t* seq = nullptr;
    // Until a SeqPort takes the handle over, each failure path below must close it.
    const int code = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    if (code < 0) {
        error = code == -ENOENT || code == -ENODEV
                    ? tool_text(
                          "no ALSA sequencer on this machine (its kernel module snd-seq is "
                          "not loaded, or there is no /dev/snd/seq)")
                    : snd_strerror(code);
        return nullptr;
    }
    snd_seq_set_client_name(seq, client_name.c_str());
    snd_seq_addr_t address{};
    // An empty target skips the parsing and leaves `address` zeroed; it is not used in that case.
    if (!target.empty() && snd_seq_parse_address(seq, &address, target.c_str()) < 0) {
        error = formatted(tool_text("no ALSA sequencer port \"%s\" (aconnect -l lists them)"),
                          target.c_str());
        snd_seq_close(seq);
        return nullptr;
    }
    // The SUBS capabilities let other clients make connections to the port themselves, as aconnect
    // does; READ and WRITE alone would not allow that.
    const int port =
        snd_seq_create_simple_port(seq, target.empty() ? client_name.c_str() : "io",
                                   SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_WRITE |
                                       SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                   SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0) {
        error = formatted(tool_text("cannot make a sequencer port: %s"), snd_strerror(port));
        snd_seq_close(seq);
        return nullptr;
    }
    if (!target.empty() && (snd_seq_connect_to(seq, port, address.client, address.port) < 0 ||
                            snd_seq_connect_from(seq, port, address.client, address.port) < 0)) {
        error = formatted(tool_text("the sequencer would not connect to \"%s\" (a port that only "
                                    "sends or only takes? aconnect -l shows it)"),
                          target.c_str());
        snd_seq_close(seq);
        return nullptr;
    }
    // Asked once connected, so that of two programs started together at
    // least the second sees the first (both may refuse: neither writes).
    if (!target.empty() && !share) {
        const std::string other = other_sender(seq, address);
        if (!other.empty()) {
            error = shared_input_text(target, other);
            // Also takes away the two connections made just above, so the refused program leaves
            // nothing attached to the target.
            snd_seq_close(seq);
            return nullptr;
        }
    }
    if (target.empty()) return std::make_unique<SeqPort>(seq, port, nullptr);
    // The system's announce port tells when the far end goes away.
    if (snd_seq_connect_from(seq, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0) {
        error = tool_text("the sequencer would not tell of its ports (its announce port)");
        snd_seq_close(seq);
        return nullptr;
    }
    // `address` is local to this function; the constructor copies it into far_.
    return std::make_unique<SeqPort>(seq, port, &address);
}

}  // namespace ports
