#pragma once
// One statistics report as the live program writes it: the history line the Details
// report shows and the 40 columns of the statistics log. Pure functions; any thread.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rhombel/player/base/stats.hpp"

namespace rhombel::live {

// What one line is made of: the render thread's window and the counters read with it.
struct StatsReport {
    player::StatsWindow window;
    std::uint64_t voices = 0;              // sounding voices when the window was taken
    std::vector<std::uint64_t> underruns;  // sample positions taken for this line
    std::uint64_t dropouts = 0;            // since the player started
    std::uint64_t late_notes = 0;          // since the player started
    std::uint64_t frames = 0;              // frames the output took since the player started
    double rate = 48000;
    std::size_t slots_on = 1;
    double window_fps = 0;   // the window's drawings a second
    double process_cpu = 0;  // percent of one core
    // How the rendering thread is scheduled, in the first line written for a player only
    // (0 in every other): our render thread's real-time request (see priority_text), or in
    // a host the scheduling the host's thread has (sys::linux::own_scheduling), which wins.
    int priority = 0;
    int scheduling = 0;
};

// The history line: "{time:7.1} s  {summary} | window {fps} drawings a second,
// {product} {cpu}% of a core{dropouts}"; the summary gives the render time per block
// against its period when the window has blocks, and how the rendering thread is
// scheduled in the report that carries it.
[[nodiscard]] std::string history_line(const StatsReport& report, std::string_view product);

// The 40 log columns, in the header's order.
[[nodiscard]] std::array<std::string, 40> log_columns(const StatsReport& report);

// The process's CPU time (user and system) in seconds, from its own CPU clock; 0 when
// it cannot be read.
[[nodiscard]] double process_cpu_seconds() noexcept;

}  // namespace rhombel::live
