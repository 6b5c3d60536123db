// The statistics lines: what d10sim --stats prints at its end and what the
// benchmark's virtual-time runner prints, written and read here alone, so
// that a printed figure and the benchmark's reading of it cannot part.
//
//   d10sim: traffic: to_synth_bytes=N from_synth_bytes=N sensing_bytes=N
//       synth_delays_us=N first_us=N last_us=N wire_limit_us=N
//   virtual: run_us=N first_us=N last_us=N to_synth_bytes=N
//       from_synth_bytes=N wire_limit_us=N wall_us=N cpu_us=N
//
// (each on one line).
#pragma once

#include <cstdint>
#include <string>

namespace d10sim {

// What crossed the cable during a run (see TrafficMeter).
struct CableFigures {
    std::uint64_t to_synth_bytes = 0;
    std::uint64_t from_synth_bytes = 0;
    std::uint64_t sensing_bytes = 0;
    std::uint64_t synth_delays_us = 0;
    std::uint64_t first_us = 0;
    std::uint64_t last_us = 0;
    std::uint64_t wire_limit_us = 0;
};

// A virtual-time run: its cable, the MIDI time of the whole run, and what
// it cost.
struct VirtualFigures {
    CableFigures cable;
    std::uint64_t run_us = 0;
    std::uint64_t wall_us = 0;
    std::uint64_t cpu_us = 0;
};

// The line with its line feed.
std::string traffic_line(const CableFigures& figures);
std::string virtual_line(const VirtualFigures& figures);

// The figures of the first such line in `text` (a program's standard error);
// false when there is none or it lacks a figure.
bool read_traffic_line(const std::string& text, CableFigures& figures);
bool read_virtual_line(const std::string& text, VirtualFigures& figures);

}  // namespace d10sim
