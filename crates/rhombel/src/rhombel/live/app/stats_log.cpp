// The statistics history and log: each report the render thread publishes becomes one
// history line and, with the log on, one tab-separated line of 40 columns.
#include "rhombel/live/app/stats_log.hpp"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string_view>

#include <fmt/format.h>

#include "rhombel/files/destination.hpp"
#include "rhombel/files/write_whole.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel/sys/linux/thread_priority.hpp"
#include "rhombel_core/numtext.hpp"

namespace rhombel::live {
namespace {

using rhombel_core::stream::Parts;

// The render thread's part times, in the order the report names them; the engines of
// this system fill drums (voices), eq and room and leave the others 0.
constexpr std::array<std::string_view, 11> PART_NAMES = {"drums",
                                                         "sympathetic",
                                                         "body",
                                                         "mics",
                                                         "eq",
                                                         "room",
                                                         "note starts",
                                                         "helpers",
                                                         "starts: waiting",
                                                         "starts: worked out here",
                                                         "starts: ringing strings"};

// These index the same Parts array as PART_NAMES does, but the entries are counts or marks and not
// nanoseconds, so they must not go through share() or a conversion to milliseconds. They have to
// follow any change of the layout in Parts.
constexpr std::size_t SYMPATHETIC_PARTIALS = 13;
constexpr std::size_t BODY_TAILS = Parts::SPARE_15;
constexpr std::size_t MIC_TAILS = Parts::SPARE_16;
constexpr std::size_t NOT_READY = 20;

// The period of the window's blocks, ms.
double period_ms(const StatsReport& r) { return static_cast<double>(r.window.block_frames) / r.rate * 1000.0; }

// Percent of one core: 20,000,000 ns within 2 seconds is 1%. The floor under seconds keeps an
// empty window from dividing by zero.
double share(std::uint64_t ns, double seconds) {
    return static_cast<double>(ns) * 1e-9 / std::max(seconds, 1e-9) * 100.0;
}

// An entry other than 0 means that the part counts as having a tail; the order of the names is
// fixed, so equal states give equal text in the log.
std::vector<std::string_view> tail_names(const Parts& parts) {
    std::vector<std::string_view> out;
    if (parts[BODY_TAILS] != 0) out.push_back("body");
    if (parts[MIC_TAILS] != 0) out.push_back("mics");
    if (parts[Parts::TAILS] != 0) out.push_back("room");
    return out;
}

std::string join(const std::vector<std::string>& items, std::string_view between) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += between;
        out += items[i];
    }
    return out;
}

// An empty list becomes the text none, so that the reader sees a word and not a gap.
std::string join_views(const std::vector<std::string_view>& items, std::string_view between, std::string_view none) {
    if (items.empty()) return std::string(none);
    std::vector<std::string> copy(items.begin(), items.end());
    return join(copy, between);
}

// Adds a line at the end of the log by the writers' rule, as the header was written: a
// link another account put in the log's place is not followed, and the folders missing
// on the way (made before the header, gone since) are made again by the walk, which the
// line is then added in. A line is lost only when the log cannot be had at all.
void append_line(const std::filesystem::path& log, std::string_view line) {
    const auto place = destination_of(log, true);
    if (!place || !place->folder) return;
    (void)append_file(FileAt(place->folder, place->name), line);
}

}  // namespace

// Counts the time of all the process's threads together, so the share diag_tick works out from two
// readings can pass 100%. Gives 0 when the clock can't be read.
double process_cpu_seconds() noexcept {
    timespec t{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return 0.0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Builds the line from left to right, with " | " between its sections, and leaves out those the
// report has nothing for: block figures without blocks, part times without measuring, dropouts
// without underruns. The time in front comes from the frames played divided by the rate, not from
// a wall clock.
std::string history_line(const StatsReport& r, std::string_view product) {
    const auto& w = r.window;
    const double time = static_cast<double>(r.frames) / r.rate;
    std::string summary =
        fmt::format("load {:.1f}%, busiest piece {:.0f}% of its time, limiting {} dB",
                    static_cast<double>(w.load) / 10.0, w.worst * 100.0, rhombel_core::numtext::fixed(w.reduction, 1));
    if (const auto blocks = w.blocks.summary(); blocks.blocks != 0)
        summary += fmt::format(", blocks {}", player::block_text(blocks, period_ms(r)));
    // The host's scheduling goes before the player's own priority. Both are 0 in every report but
    // the first for a player, because diag_tick fills them in once, so later lines say nothing
    // here.
    if (r.scheduling != 0)
        summary += fmt::format(", the host's audio thread {}", sys::linux::scheduling_text(r.scheduling));
    else if (r.priority != 0)
        summary += fmt::format(", render thread {}", player::priority_text(r.priority));
    if (w.measuring) {
        std::vector<std::string> parts;
        // The name's place in PART_NAMES is also the index into the window's parts, so the names
        // can't be reordered for looks alone.
        for (std::size_t i = 0; i < PART_NAMES.size(); ++i)
            parts.push_back(fmt::format("{} {:.2f}", PART_NAMES[i], share(w.parts[i], w.seconds)));
        summary += fmt::format(
            " | {}, limiter {:.2f} (% of a core) | voices {}, partials {}, sympathetic {}, engines {}, notes started "
            "{} ({} not ready ahead) | tails: {}",
            join(parts, ", "), share(w.gain_time, w.seconds), r.voices, w.parts[Parts::PARTIALS_PEAK],
            w.parts[SYMPATHETIC_PARTIALS], w.most, w.parts[Parts::NOTE_STARTS], w.parts[NOT_READY],
            join_views(tail_names(w.parts), ", ", "none"));
        // Zero frames means there is no busiest piece to describe. Its times are plain
        // milliseconds, not shares of a core, and the helpers are left out of them.
        if (w.worst_frames != 0) {
            std::vector<std::string> busiest;
            for (std::size_t i = 0; i < PART_NAMES.size(); ++i)
                if (PART_NAMES[i] != "helpers")
                    busiest.push_back(
                        fmt::format("{} {:.2f}", PART_NAMES[i], static_cast<double>(w.worst_parts[i]) * 1e-6));
            summary += fmt::format(
                " | busiest piece ({} frames): {} segments, {} note starts, {} voices, {} partials, {} sympathetic; "
                "{} (ms)",
                w.worst_frames, w.worst_parts[Parts::SEGMENTS], w.worst_parts[Parts::NOTE_STARTS],
                w.worst_parts[Parts::VOICES_PEAK], w.worst_parts[Parts::PARTIALS_PEAK],
                w.worst_parts[SYMPATHETIC_PARTIALS], join(busiest, ", "));
        }
    } else {
        summary += " | parts not measured";
    }
    std::string dropouts;
    if (!r.underruns.empty()) {
        std::vector<std::string> at;
        at.reserve(r.underruns.size());
        // Underruns are frame positions: 24,000 at a rate of 48,000 is written as 500 ms.
        for (std::uint64_t p : r.underruns) at.push_back(fmt::format("{:.0f}", static_cast<double>(p) / r.rate * 1000));
        dropouts = " | dropouts at " + join(at, ", ") + " ms";
    }
    return fmt::format("{:7.1f} s  {} | window {:.0f} drawings a second, {} {:.1f}% of a core{}", time, summary,
                       r.window_fps, product, r.process_cpu, dropouts);
}

// Gives the values in the order of STATS_COLUMNS. Unlike history_line it leaves no field out,
// whether the parts were measured or not, since a missing one would shift all that follow. Lists
// inside a field are joined with semicolons or commas, because a tab would start a new column.
std::array<std::string, 40> log_columns(const StatsReport& r) {
    const auto& w = r.window;
    auto ms = [](std::uint64_t ns) { return fmt::format("{:.3f}", static_cast<double>(ns) * 1e-6); };
    auto load = [&](std::uint64_t ns) { return fmt::format("{:.2f}", share(ns, w.seconds)); };
    std::vector<std::string> at;
    at.reserve(r.underruns.size());
    for (std::uint64_t p : r.underruns) at.push_back(fmt::format("{:.1f}", static_cast<double>(p) / r.rate * 1000));
    // Engines beyond one for each slot that is on count as retired: a peak of 3 with one slot on
    // gives 2. At least one slot is assumed, and the comparison further down keeps the unsigned
    // subtraction from wrapping.
    const std::uint64_t on = std::max<std::uint64_t>(r.slots_on, 1);
    const auto blocks = w.blocks.summary();
    // The milliseconds of the busiest piece go from part 6 to part 8, passing over the helpers at
    // 7. The last field is the host's scheduling if known, else FIFO and the number for a positive
    // priority, refused for a negative one, and empty for 0.
    return {
        fmt::format("{:.3f}", static_cast<double>(r.frames) / r.rate),
        fmt::format("{:.1f}", static_cast<double>(w.load) / 10.0),
        fmt::format("{:.1f}", w.worst * 100.0),
        fmt::format("{}", r.voices),
        fmt::format("{}", r.dropouts),
        join(at, ";"),
        fmt::format("{}", r.late_notes),
        rhombel_core::numtext::fixed(w.reduction, 1),
        fmt::format("{}", w.most > on ? w.most - on : 0),
        fmt::format("{:.0f}", r.window_fps),
        fmt::format("{:.1f}", r.process_cpu),
        load(w.parts[0]),
        load(w.parts[1]),
        load(w.parts[2]),
        load(w.parts[3]),
        load(w.parts[4]),
        load(w.parts[5]),
        load(w.gain_time),
        load(w.parts[6]),
        load(w.parts[7]),
        fmt::format("{}", w.parts[Parts::PARTIALS_PEAK]),
        fmt::format("{}", w.parts[SYMPATHETIC_PARTIALS]),
        join_views(tail_names(w.parts), ",", "none"),
        fmt::format("{}", w.worst_frames),
        fmt::format("{}", w.worst_parts[Parts::SEGMENTS]),
        fmt::format("{}", w.worst_parts[Parts::NOTE_STARTS]),
        ms(w.worst_parts[0]),
        ms(w.worst_parts[1]),
        ms(w.worst_parts[2]),
        ms(w.worst_parts[3]),
        ms(w.worst_parts[4]),
        ms(w.worst_parts[5]),
        ms(w.worst_parts[6]),
        ms(w.worst_parts[8]),
        ms(w.worst_parts[9]),
        ms(w.worst_parts[10]),
        fmt::format("{:.1f}", blocks.p99 * 100.0),
        fmt::format("{:.1f}", blocks.max * 100.0),
        ms(blocks.max_ns),
        r.scheduling != 0 ? sys::linux::scheduling_text(r.scheduling)
        : r.priority > 0  ? fmt::format("FIFO {}", r.priority)
        : r.priority < 0  ? std::string("refused")
                          : std::string(),
    };
}

// Does nothing until the player's stats hand over a window, so calling it often is cheap and the
// window sets the pace of the lines. It gathers the counters into one report, from which both the
// history line and the log row are made, so the two agree.
void App::diag_tick() {
    if (!player) return;
    auto window = player->stats->take_window();
    if (!window) return;
    StatsReport r;
    r.window = *window;
    r.slots_on = static_cast<std::size_t>(std::count(slot_on.begin(), slot_on.end(), true));
    const Clock::time_point t = now();
    const double cpu = process_cpu_seconds();
    double elapsed = 0;
    if (diag_at && t > *diag_at) elapsed = std::chrono::duration<double>(t - *diag_at).count();
    // Without an earlier time, or when the clock hasn't moved on, elapsed would be 0; a
    // millisecond at least keeps the two divisions below finite.
    elapsed = std::max(elapsed, 0.001);
    r.rate = player->clock->rate;
    r.frames = player->stats->pulled.load(std::memory_order_relaxed);
    r.underruns = player->stats->take_underruns();
    r.dropouts = player->stats->underruns.load(std::memory_order_relaxed);
    r.late_notes = player->stats->late_notes.load(std::memory_order_relaxed);
    r.voices = player->stats->voices.load(std::memory_order_relaxed);
    r.window_fps = static_cast<double>(frame_count - frames_at) / elapsed;
    // The first line written for this player says how its rendering thread is scheduled,
    // however late it comes (the plug-in writes lines only while its editor is seen).
    if (!player->stats->scheduling_said.exchange(true, std::memory_order_relaxed)) {
        r.priority = player->stats->render_priority.load(std::memory_order_relaxed);
        r.scheduling = player->stats->host_scheduling.load(std::memory_order_relaxed);
    }
    // Processor time used since the last report over the time passed: 0.5 s within 2 s is 25%.
    r.process_cpu = (cpu - cpu_seconds) / elapsed * 100.0;
    const std::string line = history_line(r, product::current().name);
    // The time, the processor time and the frame count are the starting points for the next
    // report's differences. They move together, and only after this report has used the old ones;
    // moving one alone would set its difference against the wrong span.
    diag_at = t;
    cpu_seconds = cpu;
    frames_at = frame_count;
    if (stats_log) {
        const auto columns = log_columns(r);
        std::string text;
        for (const std::string& c : columns) {
            // The first column is a number and never empty, so empty text marks the start of the
            // row. Later columns may be empty and still get their tab, which keeps the row at 40
            // fields.
            if (!text.empty()) text += '\t';
            text += c;
        }
        text += '\n';
        append_line(*stats_log, text);
    }
    // The line joins the history whether or not a log is kept, and the oldest lines go once there
    // are more than HISTORY_LINES.
    history.push_back(line);
    while (history.size() > HISTORY_LINES) history.pop_front();
}

}  // namespace rhombel::live
