// The programs over a real JACK server (jackd on its dummy driver, or
// PipeWire through its libjack: support/jack_server.h; started and ended by
// each test): against d10sim as a JACK client, against the
// independent peer behind python3-rtmidi's JACK ports (exclusive messages
// cut into several events, real-time bytes inside them, its fault
// settings), with mido reading what a program sends on the way; what the
// port sends, at cable speed on the server's timeline; and the errors of a
// missing server or port.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "d10/message.h"
#include "ports/jack_port.h"
#include "ports/message_port.h"
#include "simstack/state_file.h"
#include "support/child_process.h"
#include "support/jack_server.h"
#include "support/run_program.h"
#include "support/sim_state.h"
#include "support/transport_table.h"
#include "synth/dump.h"
#include "synth/memory.h"
#include "synth/settings.h"

using namespace synth;
using namespace simstack;
using namespace d10sim;
using namespace support;

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string UTF8 = "LC_ALL=C.UTF-8";
const std::string PYTHON = "/usr/bin/python3";
constexpr double RUN_TIMEOUT_S = 120;

std::string tool(const std::string& name) {
    return std::string(D10_SOURCE_DIR) + "/tests/peer/" + name;
}

#define NEED_JACK(server)                                                                \
    do {                                                                                 \
        if (JackServer::server_path().empty()) GTEST_SKIP() << "no server to run";       \
        ASSERT_TRUE((server).ready()) << "the server did not start: " << (server).log(); \
    } while (0)

std::string dump_file_of(const SynthMemory& memory) {
    std::string file;
    for (const DumpMessage& message : build_handshake_dump(memory, SynthSettings{}))
        file.append(message.bytes.begin(), message.bytes.end());
    return file;
}

std::string hex_lines(const std::string& bytes) {
    std::string text;
    static const char digits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(bytes[i]);
        text += digits[byte >> 4];
        text += digits[byte & 15];
        text += byte == d10::END_OF_EXCLUSIVE ? '\n' : ' ';
    }
    return text;
}

std::unique_ptr<SimulatorProcess> start_d10sim(const JackServer& server, const TempDir& dir,
                                               std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"--jack", "d10sim", "--state", dir.file("d10.state"),
                                     "--quiet"};
    args.insert(args.end(), options.begin(), options.end());
    auto simulator = std::make_unique<SimulatorProcess>(program_path("d10sim"), args,
                                                        server.environment({}), dir.path());
    EXPECT_EQ(simulator->port(), "jack:d10sim") << simulator->process().err();
    return simulator;
}

// The peer (tests/peer/d10peer.py) behind python-rtmidi's JACK clients.
class Peer {
  public:
    Peer(const JackServer& server, const TempDir& dir, std::vector<std::string> peer_options,
         std::vector<std::string> bridge_options = {})
        : process_(PYTHON, arguments(dir, peer_options, bridge_options), server.environment({}),
                   dir.path()) {
        // Python and two JACK clients take a while on a busy machine.
        const std::string line = process_.read_line(60);
        if (line.rfind("MPU_PORT=", 0) == 0) port_ = line.substr(9);
        EXPECT_EQ(port_, "jack:d10peer-out:out,d10peer-in:in") << process_.err();
    }
    const std::string& port() const { return port_; }
    // Ends it as a script does: it saves the memory and exits.
    bool finish() {
        process_.close_input();
        return process_.wait(30);
    }

  private:
    static std::vector<std::string> arguments(const TempDir& dir,
                                              const std::vector<std::string>& peer_options,
                                              const std::vector<std::string>& bridge_options) {
        std::vector<std::string> args = {tool("jack_peer.py")};
        args.insert(args.end(), bridge_options.begin(), bridge_options.end());
        args.insert(args.end(), {"--", "--state", dir.file("peer.json")});
        args.insert(args.end(), peer_options.begin(), peer_options.end());
        return args;
    }

    ChildProcess process_;
    std::string port_;
};

std::unique_ptr<ChildProcess> run(const JackServer& server, const std::string& program,
                                  const std::vector<std::string>& args, const std::string& port,
                                  const TempDir& dir, const std::string& keys = "") {
    auto child = std::make_unique<ChildProcess>(
        program_path(program), args, server.environment({"MPU_PORT=" + port, UTF8}), dir.path());
    if (!keys.empty()) child->send_input(keys);
    EXPECT_TRUE(child->wait(RUN_TIMEOUT_S)) << program << " did not end";
    EXPECT_EQ(child->exit_code(), 0) << program << ": " << child->err() << child->out();
    return child;
}

// What the peer's own checks say of a file against its memory.
std::string peer_check(const TempDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> all = {tool("d10peer.py")};
    all.insert(all.end(), args.begin(), args.end());
    ChildProcess check(PYTHON, all, support::program_environment({}), dir.path());
    check.close_input();
    EXPECT_TRUE(check.wait(30));
    return check.out();
}

// The backup, restore, read-back and load table's row for JACK: d10sim as
// a JACK client, each test with a server of its own
// (support/transport_table.h).
class OverJackServer : public Transport {
  public:
    std::string missing() const override {
        return JackServer::server_path().empty() ? "no server to run" : "";
    }
    std::string failed() const override {
        return server_.ready() ? "" : "the server did not start: " + server_.log();
    }
    std::vector<std::string> d10sim_options() const override { return {"--jack", "d10sim"}; }
    std::vector<std::string> environment(std::vector<std::string> extra) const override {
        return server_.environment(extra);
    }

  private:
    JackServer server_;
};

INSTANTIATE_TEST_SUITE_P(D10sim, OverTransport,
                         ::testing::Values(TransportRow{
                             "jack", [] { return std::make_unique<OverJackServer>(); }}),
                         transport_row_name);

// mido between memput and d10sim: what it parsed is the dump file, message
// for message, and d10sim then holds the dump.
TEST(OverJack, ARestoreReadByMidoOnTheWayLeavesD10simHoldingTheDump) {
    JackServer server;
    NEED_JACK(server);
    TempDir dir;
    SynthMemory restored;
    for (const d10::DumpRun& area : d10::handshake_dump_runs)
        for (std::uint32_t i = 0; i < area.size; i += 5)
            restored.write(area.start + i,
                           static_cast<std::uint8_t>((restored.read(area.start + i) + 3) & 0x7F));
    const std::string file = dump_file_of(restored);
    write_file(dir.file("BACKUP.INT"), file);
    auto simulator = start_d10sim(server, dir);
    ChildProcess listener(PYTHON,
                          {tool("jack_listen.py"), "listen", "d10sim:in", dir.file("heard")},
                          server.environment({}), dir.path());
    ASSERT_EQ(listener.read_line(30), "listen:in") << listener.err();
    run(server, "memput", {"backup"}, "jack:d10sim:out,listen:in", dir, " ");
    listener.close_input();
    ASSERT_TRUE(listener.wait(10));
    ASSERT_TRUE(simulator->finish());
    EXPECT_EQ(read_file(dir.file("heard")), hex_lines(file));
    EXPECT_EQ(state_memory(dir.file("d10.state")).first_difference(restored), -1);
}

// memprep writes a set, memcomp proves it against the set file, memread
// takes a backup by request that is memgrab's file.
TEST(OverJack, ASetUpProvedByMemcompAndABackupByMemread) {
    JackServer server;
    NEED_JACK(server);
    TempDir dir;
    const std::string set_path = std::string(D10_SOURCE_DIR) + "/sets/demo.tmb";
    auto simulator = start_d10sim(server, dir);
    auto memprep = run(server, "memprep", {set_path, "g"}, simulator->port(), dir);
    EXPECT_EQ(memprep->out().find("error"), std::string::npos) << memprep->out();
    // --port takes MPU_PORT's place.
    auto memcomp =
        run(server, "memcomp", {"--port", simulator->port(), set_path}, "/nonexistent/midi", dir);
    EXPECT_NE(memcomp->out().find("Equal"), std::string::npos) << memcomp->out();
    run(server, "memread", {"backup"}, simulator->port(), dir);
    ASSERT_TRUE(simulator->finish());
    EXPECT_EQ(read_file(dir.file("BACKUP.INT")), dump_file_of(state_memory(dir.file("d10.state"))));
}

// The far end goes away in the middle of a backup: its client ends, or a
// patchbay takes a connection away. Once memread waited through every
// request left (195 s); now it ends at once with the interface's line.
TEST(OverJack, AFarEndThatGoesAwayEndsTheProgramAtOnceWithTheInterfaceLine) {
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "d10sim killed" : "disconnected");
        JackServer server;
        NEED_JACK(server);
        TempDir dir;
        auto simulator = start_d10sim(server, dir);
        ChildProcess memread(program_path("memread"), {"backup"},
                             server.environment({"MPU_PORT=" + simulator->port(), UTF8}),
                             dir.path());
        // A backup takes some 9 s: a second in, it is under way.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (killed) {
            simulator->process().signal(SIGKILL);
        } else {
            // The test's own process reaches the server (support/jack_server.h).
            jack_client_t* patchbay = jack_client_open("patchbay", JackNoStartServer, nullptr);
            ASSERT_NE(patchbay, nullptr);
            EXPECT_EQ(jack_disconnect(patchbay, "memread:out", "d10sim:in"), 0);
            jack_client_close(patchbay);
        }
        // jackd takes a killed client out some 5 s later, after its own
        // time-outs; a disconnection is seen at the next message.
        ASSERT_TRUE(memread.wait(10)) << memread.out() << memread.err();
        EXPECT_EQ(memread.exit_code(), 2) << memread.out() << memread.err();
        EXPECT_NE(memread.err().find("memread: MIDI interface \"jack:d10sim\" failed: the far "
                                     "end's ports d10sim:out and d10sim:in are gone or "
                                     "disconnected\n"),
                  std::string::npos)
            << memread.err();
        EXPECT_FALSE(std::ifstream(dir.file("BACKUP.INT")).good());
    }
}

// Two programs writing one synthesizer at once leave it a mix of both: a
// program that finds another already sending to the far end's input is
// refused, naming it, unless told to share; a monitor that only listens to
// the far end's output is no reason to refuse.
TEST(OverJack, ASecondProgramSendingToTheFarEndIsRefusedUnlessToldToShare) {
    JackServer server;
    NEED_JACK(server);
    TempDir dir;
    auto simulator = start_d10sim(server, dir);
    const auto environment = server.environment({"MPU_PORT=" + simulator->port(), UTF8});
    {
        ChildProcess first(program_path("memread"), {"first"}, environment, dir.path());
        // A backup takes some 9 s: a second in, it holds the port.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const ProgramRun second =
            run_program(program_path("memread"), {"second"}, environment, "", dir.path());
        EXPECT_EQ(second.exit_code, 2) << second.err;
        EXPECT_EQ(second.err,
                  "memread: cannot open MIDI interface \"jack:d10sim\": another program "
                  "already sends to d10sim:in (from memread:out): two at once leave the "
                  "synthesizer holding a mix of both (--share-port sends alongside it)\n");
        EXPECT_FALSE(std::ifstream(dir.file("SECOND.INT")).good());
        // The refused one took nothing from the first.
        ASSERT_TRUE(first.wait(RUN_TIMEOUT_S));
        EXPECT_EQ(first.exit_code(), 0) << first.err();
    }
    // From the test's own process (support/jack_server.h): a monitor on the
    // far end's output, then a keyboard that plays into its input.
    jack_client_t* others = jack_client_open("others", JackNoStartServer, nullptr);
    ASSERT_NE(others, nullptr);
    ASSERT_NE(jack_port_register(others, "monitor", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0),
              nullptr);
    ASSERT_NE(jack_port_register(others, "keyboard", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0),
              nullptr);
    ASSERT_EQ(jack_activate(others), 0);
    ASSERT_EQ(jack_connect(others, "d10sim:out", "others:monitor"), 0);
    const ProgramRun watched =
        run_program(program_path("memread"), {"watched"}, environment, "", dir.path());
    EXPECT_EQ(watched.exit_code, 0) << watched.err;
    EXPECT_TRUE(std::ifstream(dir.file("WATCHED.INT")).good());
    ASSERT_EQ(jack_connect(others, "others:keyboard", "d10sim:in"), 0);
    const ProgramRun played =
        run_program(program_path("memread"), {"played"}, environment, "", dir.path());
    EXPECT_EQ(played.exit_code, 2) << played.err;
    EXPECT_NE(played.err.find("another program already sends to d10sim:in (from "
                              "others:keyboard)"),
              std::string::npos)
        << played.err;
    // Told to share, it runs alongside.
    const ProgramRun shared = run_program(program_path("memread"), {"--share-port", "shared"},
                                          environment, "", dir.path());
    EXPECT_EQ(shared.exit_code, 0) << shared.err;
    EXPECT_TRUE(std::ifstream(dir.file("SHARED.INT")).good());
    jack_client_close(others);
    ASSERT_TRUE(simulator->finish());
}

// The peer sends every exclusive message in pieces, with active sensing
// and timing clock inside them, and answers some of a load with ERR.
TEST(OverJack, TheProgramsAgainstTheIndependentPeerBehindRtmidi) {
    JackServer server;
    NEED_JACK(server);
    TempDir dir;
    const std::vector<std::string> check_backup = {"check-int", "BACKUP.INT", "--state",
                                                   "peer.json"};
    {
        Peer peer(server, dir, {"--dump-after", "3", "--fe-inside", "--clock-ms", "10"},
                  {"--split", "40"});
        run(server, "memgrab", {"backup"}, peer.port(), dir);
        ASSERT_TRUE(peer.finish());
    }
    EXPECT_NE(peer_check(dir, check_backup).find("EXACT"), std::string::npos);
    {
        Peer peer(server, dir,
                  {"--init", "random:5", "--clear", "--load-err", "10:1", "--fe-inside"});
        run(server, "memput", {"backup"}, peer.port(), dir, " ");
        ASSERT_TRUE(peer.finish());
    }
    const std::string after_restore = peer_check(dir, check_backup);
    EXPECT_EQ(after_restore.find("NOT EXACT"), std::string::npos) << after_restore;
    EXPECT_NE(after_restore.find("EXACT"), std::string::npos) << after_restore;
    {
        Peer peer(server, dir, {"--dt1-size", "100", "--fe-inside", "--clock-ms", "5"},
                  {"--split", "7"});
        auto memcomp = run(server, "memcomp", {"BACKUP.INT"}, peer.port(), dir);
        EXPECT_NE(memcomp->out().find("Equal"), std::string::npos) << memcomp->out();
        run(server, "memread", {"reread"}, peer.port(), dir);
        ASSERT_TRUE(peer.finish());
    }
    EXPECT_EQ(read_file(dir.file("REREAD.INT")), read_file(dir.file("BACKUP.INT")));
    {
        const std::string set_path = std::string(D10_SOURCE_DIR) + "/sets/demo.ptc";
        Peer peer(server, dir, {"--clock-ms", "3", "--fe-inside"});
        run(server, "memprep", {set_path, "g"}, peer.port(), dir);
        ASSERT_TRUE(peer.finish());
        const std::string set_check =
            peer_check(dir, {"check-set", set_path, "--state", "peer.json"});
        EXPECT_EQ(set_check.find("NOT EXACT"), std::string::npos) << set_check;
        EXPECT_NE(set_check.find("EXACT"), std::string::npos) << set_check;
    }
}

// A JACK client of the test's own that notes each event it is sent with its
// frame on the server's timeline.
class Catcher {
  public:
    struct Event {
        std::uint32_t frame;
        Bytes bytes;
    };

    explicit Catcher(const char* name) {
        client_ = jack_client_open(name, JackNoStartServer, nullptr);
        if (client_ == nullptr) return;
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, &Catcher::process, this);
        if (jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~Catcher() {
        if (client_ != nullptr) jack_client_close(client_);
    }
    bool ready() const { return client_ != nullptr; }
    std::uint32_t rate() const { return jack_get_sample_rate(client_); }
    // What has come so far (safe once `bytes()` has stopped growing).
    std::size_t bytes() const { return held_.load(); }
    std::vector<Event> events() const {
        std::vector<Event> all;
        std::size_t at = 0;
        for (std::size_t i = 0; i < count_.load(); ++i) {
            all.push_back({frames_[i], Bytes(data_.begin() + at, data_.begin() + at + sizes_[i])});
            at += sizes_[i];
        }
        return all;
    }

  private:
    static constexpr std::size_t MOST = 4096;

    static int process(jack_nframes_t frames, void* self) {
        auto& catcher = *static_cast<Catcher*>(self);
        void* buffer = jack_port_get_buffer(catcher.in_, frames);
        const jack_nframes_t start = jack_last_frame_time(catcher.client_);
        for (std::uint32_t i = 0; i < jack_midi_get_event_count(buffer); ++i) {
            jack_midi_event_t event{};
            const std::size_t n = catcher.count_.load();
            const std::size_t at = catcher.held_.load();
            if (jack_midi_event_get(&event, buffer, i) != 0 || n == MOST ||
                at + event.size > catcher.data_.size())
                continue;
            std::copy(event.buffer, event.buffer + event.size, catcher.data_.begin() + at);
            catcher.frames_[n] = start + event.time;
            catcher.sizes_[n] = event.size;
            catcher.held_.store(at + event.size);
            catcher.count_.store(n + 1);
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    std::array<std::uint32_t, MOST> frames_{};
    std::array<std::size_t, MOST> sizes_{};
    std::array<std::uint8_t, 65536> data_{};
    std::atomic<std::size_t> count_{0};
    std::atomic<std::size_t> held_{0};
};

Bytes exclusive_of(std::size_t length, std::uint8_t fill) {
    Bytes message(length, fill);
    message.front() = d10::EXCLUSIVE;
    message.back() = d10::END_OF_EXCLUSIVE;
    return message;
}

// What the model writes at once (exclusive messages, channel messages, a
// real-time byte that cuts in while an exclusive message is on its way)
// leaves the port a cable's time apart on the server's timeline, every
// message after the one before has crossed: an interface behind the port
// is never sent more than 31250 baud.
TEST(OverJack, WhatTheModelWritesAtOnceLeavesAtCableSpeedOnTheServersTimeline) {
    JackServer server;
    NEED_JACK(server);
    Catcher catcher("catcher");
    ASSERT_TRUE(catcher.ready());
    std::string error;
    auto port = ports::open_jack_port("pacer", "catcher", false, false, error);
    ASSERT_TRUE(port) << error;
    // Handed over at once, as the device link hands over what the model
    // has written when the program next waits.
    const Bytes first = exclusive_of(266, 0x11);
    const Bytes burst[] = {
        first, {0x90, 0x3C, 0x40}, {0xC0, 0x05}, exclusive_of(40, 0x22), {0x80, 0x3C, 0x00}};
    Bytes written;
    for (const Bytes& message : burst) {
        written.insert(written.end(), message.begin(), message.end());
        ASSERT_TRUE(port->send_message(message.data(), message.size()));
    }
    // While the first message is still on its way, a real-time byte: the
    // port sends it next, ahead of the messages waiting for the cable.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::uint8_t sensing = 0xFE;
    ASSERT_TRUE(port->send_message(&sensing, 1));

    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (catcher.bytes() < written.size() + 1 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::vector<Catcher::Event> events = catcher.events();

    Bytes messages;
    int real_time = 0;
    for (const Catcher::Event& event : events) {
        if (event.bytes == Bytes{sensing})
            ++real_time;
        else
            messages.insert(messages.end(), event.bytes.begin(), event.bytes.end());
    }
    EXPECT_EQ(real_time, 1);
    EXPECT_EQ(messages, written);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].bytes, first);
    EXPECT_EQ(events[1].bytes, Bytes{sensing}) << "it follows the message under way";
    const ports::FramePacer cable(catcher.rate());
    for (std::size_t i = 1; i < events.size(); ++i) {
        const std::int64_t apart = static_cast<std::int32_t>(events[i].frame - events[i - 1].frame);
        EXPECT_GE(apart, std::int64_t{cable.cable_frames(events[i - 1].bytes.size())})
            << "event " << i << " of " << events.size() << " comes too soon";
    }
}

// A bridge of ALSA sequencer ports as PipeWire's Midi-Bridge or a2jmidid
// shows them: one client, a port each way per sequencer port, named alike
// but for the direction. Here in the test's own process; it carries
// nothing (its outputs stay empty), its ports are only connected to.
class Bridge {
  public:
    Bridge(const std::string& client, const std::vector<std::string>& ports) {
        client_ = jack_client_open(client.c_str(), JackNoStartServer, nullptr);
        if (client_ == nullptr) return;
        for (const std::string& name : ports) {
            const bool output = name.find("(capture") != std::string::npos;
            jack_port_t* port = jack_port_register(client_, name.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                                   output ? JackPortIsOutput : JackPortIsInput, 0);
            if (output) outputs_.push_back(port);
        }
        jack_set_process_callback(client_, &Bridge::cycle, this);
        jack_activate(client_);
    }
    ~Bridge() {
        if (client_ != nullptr) jack_client_close(client_);
    }
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    bool ready() const { return client_ != nullptr; }
    // What the port is connected to, one name a line.
    std::string connections(const std::string& port) const {
        std::string all;
        jack_port_t* handle = jack_port_by_name(client_, port.c_str());
        const char** names =
            handle != nullptr ? jack_port_get_all_connections(client_, handle) : nullptr;
        for (const char** name = names; name != nullptr && *name != nullptr; ++name)
            all += std::string(*name) + "\n";
        jack_free(names);
        return all;
    }

  private:
    static int cycle(jack_nframes_t frames, void* self) {
        for (jack_port_t* port : static_cast<Bridge*>(self)->outputs_)
            jack_midi_clear_buffer(jack_port_get_buffer(port, frames));
        return 0;
    }

    jack_client_t* client_ = nullptr;
    std::vector<jack_port_t*> outputs_;
};

// The word names one port of the interface; the program finds the other
// way by its name among the bridge's other ports.
TEST(OverJack, OnePortOfABridgeFindsItsPartnerByName) {
    JackServer server;
    NEED_JACK(server);
    TempDir dir;
    const struct {
        const char* client;
        const char* capture;
        const char* playback;
        const char* other;  // another interface's port, the other way
    } cases[] = {
        {"Midi-Bridge", "UM-ONE:(capture_0) UM-ONE MIDI 1", "UM-ONE:(playback_0) UM-ONE MIDI 1",
         "Midi Through:(playback_0) Midi Through Port-0"},
        {"a2j", "UM-ONE [20] (capture): UM-ONE MIDI 1", "UM-ONE [20] (playback): UM-ONE MIDI 1",
         "Midi Through [14] (playback): Midi Through Port-0"},
    };
    for (const auto& c : cases) {
        Bridge bridge(c.client, {c.capture, c.playback, c.other});
        ASSERT_TRUE(bridge.ready()) << c.client;
        const std::string client = c.client;
        for (const std::string& named : {client + ":" + c.capture, client + ":" + c.playback}) {
            // memgrab waits for the synthesizer's dump, which never comes.
            ChildProcess memgrab(program_path("memgrab"), {"backup"},
                                 server.environment({"MPU_PORT=jack:" + named, UTF8}), dir.path());
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // This client learns of each connection some time after it is
            // made (on PipeWire, of one after the other).
            while ((bridge.connections(client + ":" + c.capture).empty() ||
                    bridge.connections(client + ":" + c.playback).empty()) &&
                   std::chrono::steady_clock::now() < give_up && !memgrab.exited())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_EQ(bridge.connections(client + ":" + c.capture), "memgrab-in:in\n") << named;
            EXPECT_EQ(bridge.connections(client + ":" + c.playback), "memgrab:out\n") << named;
            EXPECT_EQ(bridge.connections(client + ":" + c.other), "") << named;
            memgrab.signal(SIGTERM);
            EXPECT_TRUE(memgrab.wait(10)) << named;
        }
    }
}

// Every program that talks to a synthesizer lists the ports with the word
// that selects each, and says which kind of port this machine has none of.
TEST(OverJack, EveryProgramListsThePortsOfARunningServer) {
    JackServer server;
    NEED_JACK(server);
    TempDir dir;
    auto simulator = start_d10sim(server, dir);
    for (const char* program : {"memgrab", "memput", "memprep", "memcomp", "memread", "memload"}) {
        ChildProcess list(program_path(program), {"--list-ports"}, server.environment({}),
                          dir.path());
        list.close_input();
        ASSERT_TRUE(list.wait(30)) << program;
        EXPECT_EQ(list.exit_code(), 0) << program;
        EXPECT_NE(list.out().find("jack:d10sim:in "), std::string::npos) << program << list.out();
        EXPECT_NE(list.out().find("jack:d10sim:out "), std::string::npos) << program << list.out();
        // No sound drivers on a build machine: rawmidi and the sequencer
        // say they have none.
        if (access("/dev/snd", F_OK) != 0) {
            EXPECT_NE(list.err().find("ALSA rawmidi: no sound card on this machine"),
                      std::string::npos)
                << program << list.err();
            EXPECT_NE(list.err().find("ALSA sequencer: none on this machine"), std::string::npos)
                << program << list.err();
        }
    }
    ASSERT_TRUE(simulator->finish());
    // Without a server: what to start, and still exit code 0.
    const ProgramRun none = run_program(program_path("memgrab"), {"--list-ports"},
                                        JackServer::nowhere({}), "", dir.path());
    EXPECT_EQ(none.exit_code, 0);
    EXPECT_NE(none.err.find("JACK: no JACK server is running"), std::string::npos) << none.err;
}

// A client's name is any text another program chose: ESC and its
// sequences among it reach the terminal as "?", as a file name's do.
TEST(OverJack, APortNameWithControlBytesIsListedWithQuestionMarks) {
    JackServer server;
    NEED_JACK(server);
    TempDir dir;
    support::SimulatorProcess simulator(
        program_path("d10sim"),
        {"--jack", "ev\x1B[2Jil", "--state", dir.file("d10.state"), "--quiet"},
        server.environment({}), dir.path());
    ASSERT_EQ(simulator.port(), "jack:ev\x1B[2Jil") << simulator.process().err();
    ChildProcess list(program_path("memgrab"), {"--list-ports"}, server.environment({}),
                      dir.path());
    list.close_input();
    ASSERT_TRUE(list.wait(30));
    EXPECT_EQ(list.exit_code(), 0);
    EXPECT_NE(list.out().find("jack:ev?[2Jil:in "), std::string::npos) << list.out();
    EXPECT_EQ(list.out().find('\x1B'), std::string::npos) << list.out();
    ASSERT_TRUE(simulator.finish());
}

TEST(OverJack, ErrorsNameThePortAndWhatToDo) {
    TempDir dir;
    {
        // No server to reach: what to start, for the libjack in use.
        const std::string reason =
            JackServer::pipewire()
                ? "no JACK server is running: PipeWire's libjack is in use and no PipeWire "
                  "answers (start it, e.g. systemctl --user start pipewire wireplumber, or for "
                  "jackd run the program without pw-jack)"
                : "no JACK server is running (start one, e.g. jackd -d dummy or qjackctl; on a "
                  "PipeWire desktop install pipewire-jack)";
        const ProgramRun result =
            run_program(program_path("memgrab"), {"backup"},
                        JackServer::nowhere({"MPU_PORT=jack:d10sim"}), "", dir.path());
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.err,
                  "memgrab: cannot open MIDI interface \"jack:d10sim\": " + reason + "\n");
    }
    JackServer server;
    NEED_JACK(server);
    auto simulator = start_d10sim(server, dir);
    const struct {
        std::string port;
        std::string reason;
    } cases[] = {
        {"jack:nobody",
         "no JACK MIDI port or client \"nobody\" (--list-ports lists the JACK MIDI ports)"},
        {"jack:d10sim:out,nobody:in",
         "no JACK MIDI port \"nobody:in\" (--list-ports lists the JACK MIDI ports)"},
        {"jack:d10sim:out,d10sim:out",
         "a pair needs a MIDI output and a MIDI input port (--list-ports lists the JACK MIDI "
         "ports)"},
    };
    for (const auto& c : cases) {
        const ProgramRun result =
            run_program(program_path("memgrab"), {"backup"},
                        server.environment({"MPU_PORT=" + c.port}), "", dir.path());
        EXPECT_EQ(result.exit_code, 2) << c.port;
        EXPECT_EQ(result.err,
                  "memgrab: cannot open MIDI interface \"" + c.port + "\": " + c.reason + "\n");
    }
    // A second d10sim cannot take the name of the first.
    SimulatorProcess second(program_path("d10sim"), {"--jack", "d10sim", "--quiet"},
                            server.environment({}), dir.path());
    EXPECT_EQ(second.port(), "");
    ASSERT_TRUE(second.process().wait(10));
    EXPECT_EQ(second.process().exit_code(), 2);
    EXPECT_EQ(second.process().err(),
              "d10sim: cannot open JACK client \"d10sim\": a JACK client named \"d10sim\" is "
              "already running: choose another name\n");
    ASSERT_TRUE(simulator->finish());
}

}  // namespace
