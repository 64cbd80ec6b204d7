/*
 * Names the fields of a statistics row for whoever reads the log. write_stats_header in start.cpp
 * puts the names into a log that is missing or empty, and App::diag_tick adds one row of values
 * for each report, which log_columns in stats_log.cpp builds. Names and values meet only by
 * position, so a column has to be added, moved or removed in both places at once. A log that
 * already has content keeps the header it was started with, whatever the order here has become
 * since.
 */
#pragma once
// The columns of the statistics log, in order; its header line is these joined by tabs.
#include <array>
#include <string_view>

namespace rhombel::live {

// The count must match the array log_columns returns. One name too many doesn't compile, but one
// too few leaves an empty name at the end without an error. Counting from 0, entry 5,
// underrun_at_ms, goes with the list of dropout times joined by semicolons there. The _load
// columns are percentages of one core over the whole window, while the busiest_ columns ending in
// _ms are milliseconds within its single busiest piece. The helpers have a load but no busiest_
// time, so the two groups don't run parallel to the end.
inline constexpr std::array<std::string_view, 40> STATS_COLUMNS = {"time_s",
                                                                   "load_pct",
                                                                   "busiest_piece_pct",
                                                                   "voices",
                                                                   "dropouts",
                                                                   "underrun_at_ms",
                                                                   "late_notes",
                                                                   "limiter_db",
                                                                   "retired_engines",
                                                                   "window_fps",
                                                                   "process_cpu_pct",
                                                                   "voices_load",
                                                                   "resonance_load",
                                                                   "body_load",
                                                                   "mics_load",
                                                                   "eq_load",
                                                                   "room_load",
                                                                   "limiter_load",
                                                                   "note_starts_load",
                                                                   "helpers_load",
                                                                   "partials",
                                                                   "resonance_partials",
                                                                   "tails",
                                                                   "busiest_frames",
                                                                   "busiest_segments",
                                                                   "busiest_note_starts",
                                                                   "busiest_voices_ms",
                                                                   "busiest_resonance_ms",
                                                                   "busiest_body_ms",
                                                                   "busiest_mics_ms",
                                                                   "busiest_eq_ms",
                                                                   "busiest_room_ms",
                                                                   "busiest_note_starts_ms",
                                                                   "busiest_note_wait_ms",
                                                                   "busiest_note_here_ms",
                                                                   "busiest_note_ring_ms",
                                                                   "block_p99_pct",
                                                                   "block_max_pct",
                                                                   "block_max_ms",
                                                                   "render_priority"};

}  // namespace rhombel::live
