// How the simulated D-10 behaves: its unit, its timing, and the faults it
// can be told to make, so that the programs' handling of each can be seen.
// Set from one string of comma-separated items, "key=value", or a bare
// "key" for a switch (the host takes it from MPU_SIM); the keys are the
// member names. docs/simulator.md lists every setting with an example.
//
// Message numbers count the messages of one handshake transfer from 1, the
// WSD, in the order of the transfer (a message sent again keeps its
// number); 0 switches a fault off.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "synth/wire.h"

namespace synth {

// Other MIDI traffic that comes ahead of the answer to a data request.
enum class AnswerTraffic { none, note, exclusive };

struct SynthSettings {
    // --- the interface and the panel (read by the host) ---
    // The interface starts as after power-on (exclusive messages off, thru on)
    // instead of as a dump program leaves it.
    bool interface_power_on = false;
    // The built-in panel presses ENTER on the dump screen once the computer
    // has polled an empty input this long (virtual time); 0 = never.
    std::uint32_t auto_dump_ms = 1000;

    // --- the synthesizer ---
    std::uint8_t unit_device_id = 0x10;  // unit 17; 10H to 1FH
    // FE about every active_sensing_ms while MIDI OUT is otherwise idle.
    bool active_sensing = false;
    std::uint32_t active_sensing_ms = 300;
    // From the F7 of a handshake message to the first byte of the reply.
    std::uint32_t reply_delay_ms = 4;
    // From the F7 of an RQ1 to the first byte of its DT1 answer.
    std::uint32_t answer_delay_ms = 6;
    // After a DT1 the unit is busy storing it; messages that end within this
    // time are lost. 0 = never busy.
    std::uint32_t dt1_busy_ms = 0;
    // Handshake dump: the pause after a reply before the next sending.
    std::uint32_t dump_gap_ms = 10;
    // Handshake dump: no reply this long after a message -> send it again.
    std::uint32_t dump_reply_timeout_ms = 500;
    // Handshake dump: no reply at all for this long -> the dump stops.
    std::uint32_t dump_give_up_ms = 10000;
    // Handshake dump: this many ERRs for one message -> RJC, and the dump stops.
    std::uint32_t dump_err_limit = 5;

    // --- faults of the handshake load (the unit as receiver) ---
    std::uint32_t load_err_message = 0;                // answer this message with ERR ...
    std::uint32_t load_err_times = 1;                  // ... this many times before taking it
    std::uint32_t load_rjc_message = 0;                // answer this message with RJC
    std::optional<std::uint8_t> load_reply_device_id;  // replies carry this device ID
    std::uint32_t lose_reply_message = 0;              // the first reply to this message ...
    std::uint32_t lose_reply_byte = 4;                 // ... lacks this byte (0 = F0 ... 5 = F7)
    std::uint32_t delay_reply_message = 0;             // the first reply to this message ...
    std::uint32_t delay_reply_byte = 4;                // ... holds back this byte ...
    std::uint32_t delay_reply_ms = 50;                 // ... for this long
    bool load_silent = false;                          // handshake messages are ignored

    // --- faults of the data requests (RQ1 answers, DT1 writes) ---
    std::uint32_t answer_change = 0;               // the next k answers have one data byte changed
    std::uint32_t answer_bad_checksum = 0;         // the next k answers have a wrong checksum
    std::optional<std::uint8_t> answer_device_id;  // answers carry this device ID
    bool answer_wrong_address = false;   // answers name the address one behind the request
    std::uint8_t answer_command = 0x12;  // the answers' command byte (DT1)
    AnswerTraffic answer_traffic = AnswerTraffic::none;  // comes ahead of each answer
    bool answer_silent = false;                          // requests are not answered
    // An answer is cut into DT1 messages of at most this many data bytes
    // (1 to 256), as some units answer a request in several messages.
    std::uint32_t answer_part_bytes = 256;
    // A request for a range that holds this address (linear) is not answered.
    std::optional<std::uint32_t> silent_address;
    // A DT1 write to this address (linear) does not take: the byte there
    // stays other than the one written.
    std::optional<std::uint32_t> ignore_write_address;

    // --- faults of the handshake dump (the unit as sender) ---
    std::uint32_t dump_bad_checksum = 0;  // this message's first sending has a wrong checksum
    std::optional<std::uint8_t> dump_device_id;  // the dump's messages carry this device ID
    std::uint32_t dump_extra_message = 0;        // ahead of this message, an extra message ...
    std::uint8_t dump_extra_command = 0x4F;      // ... F0 41 dd 16 cmd F7 with this command
    std::uint32_t dump_short_message = 0;        // ahead of this message, F0 41 dd F7
    bool dump_stray_bytes = false;    // stray bytes, a lone F7 among them, ahead of every message
    std::uint32_t dump_lose_f7 = 0;   // this message's first sending lacks its F7
    std::uint32_t dump_inner_f0 = 0;  // this message's first sending has an F0 inside
    // Active sensing on its own clock, also inside messages.
    bool sensing_inside = false;

    // --- a noisy cable, per direction ---
    // noise_seed=N seeds the direction to the synthesizer with N and the
    // other with N + 1.
    WireNoise to_synth_noise{0, 0, 0, 0, 1};
    WireNoise from_synth_noise{0, 0, 0, 0, 2};
};

// What is wrong with an item of a settings text: its key, and its value
// when one was given.
struct SettingsProblem {
    enum class Kind { unknown_setting, bad_value, needs_value };
    Kind kind = Kind::unknown_setting;
    std::string key;
    std::string value;
};

// Items in any order, later ones winning. An unknown key or a bad value
// leaves `settings` unchanged and gives the problem, for a caller that
// words it in the user's language (simstack::settings_problem_text).
bool parse_synth_settings(const std::string& text, SynthSettings& settings,
                          SettingsProblem& problem);
// The same with the problem as a one-line error in English that names it.
bool parse_synth_settings(const std::string& text, SynthSettings& settings, std::string& error);

}  // namespace synth
