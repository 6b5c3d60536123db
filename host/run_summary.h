// The words a program ends its run with on standard error, in one voice
// for every program (what it tells the user to check when the synthesizer
// does not answer is the interface's: ports/no_answer.h):
//
//   memput: done: 260 messages (25 380 bytes) put into the synthesizer in 9.1 s
//   memput: failed at message 1 of 260: no answer (is the synthesizer at unit
//           17, connected both ways, and on its H-shake Load screen?)
#pragma once

#include <cstdint>
#include <string>

namespace host {

// "0.4 s", "12.3 s", "2 min 05 s"
std::string duration_text(std::uint64_t duration_us);

// "PROGRAM: done: WHAT in 1.2 s", timed from host_start; on the built-in
// simulator the time the run stands for on the cable, "in 7.5 s on the
// simulated cable" (the run itself takes moments there).
void summary_done(const char* program, const std::string& what);

// The clock a run's times are told by: the built-in simulator's virtual
// clock once it is the interface opened (the time on the cable), else the
// monotonic wall clock. The difference of two readings times a part of the
// run; neither opens the interface.
std::uint64_t run_clock_us();
// A duration of the run_clock_us, as the user is told it: on the simulator
// with "on the simulated cable" behind it, so that a virtual time is never
// taken for the wall clock's. `in_tool_language`: through the tools'
// catalog (the designed programs' summary lines stay English).
std::string run_time_text(const std::string& duration, bool in_tool_language = true);

// "PROGRAM: failed WHAT"; `what` begins with the word that follows
// ("at message 3 of 260: ...", ": ...").
void summary_failed(const char* program, const std::string& what);

// When the run began (host_start), on the monotonic clock.
void mark_run_start();

}  // namespace host
