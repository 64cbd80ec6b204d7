/*
 * Sorts block times into a histogram, sums it up as a percentile and a maximum, and words the
 * results for people. The plain and the atomic histograms share summarise_blocks(), the atomic one
 * after being copied into plain counters. The underrun list and the statistics window are handed
 * over by swapping under their locks, which keeps the locked work short.
 */
#include "rhombel/player/base/stats.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

namespace rhombel::player {

using rhombel_core::stream::Parts;

void add_parts(Parts& into, const Parts& more) noexcept {
    for (std::size_t i = 0; i < Parts::COUNT; ++i)
        into[i] = i == Parts::BLOCKS ? std::max(into[i], more[i]) : into[i] + more[i];
}

// A ratio of 0.505 falls in bucket 50 and 3.456 in bucket 214, that is 200 plus 145.6 / 10 cut to
// 14. NaN and negative ratios fail the first test and go to bucket 0.
std::size_t block_bucket(double ratio) noexcept {
    const double percent = ratio * 100.0;
    if (!(percent >= 0.0)) return 0;
    if (percent < 200.0) return static_cast<std::size_t>(percent);
    if (percent < 1000.0) return 200 + static_cast<std::size_t>((percent - 200.0) / 10.0);
    return BLOCK_BUCKETS - 1;
}

// Must mirror the edges in block_bucket(): bucket 214 ends at (200 + 10 × 15) / 100 = 3.5.
double bucket_top(std::size_t i) noexcept {
    if (i < 200) return static_cast<double>(i + 1) / 100.0;
    if (i + 1 < BLOCK_BUCKETS) return (200.0 + 10.0 * static_cast<double>(i - 199)) / 100.0;
    return INFINITY;
}

BlockSummary summarise_blocks(const std::array<std::uint64_t, BLOCK_BUCKETS>& counts, std::uint64_t max_ppm,
                              std::uint64_t max_ns) noexcept {
    BlockSummary s;
    for (std::uint64_t c : counts) s.blocks += c;
    s.max = static_cast<double>(max_ppm) * 1e-6;
    s.max_ns = max_ns;
    if (s.blocks == 0) return s;
    // The block of rank ceil(0.99 × blocks), counted from the fastest.
    const std::uint64_t rank = s.blocks - s.blocks / 100;
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < BLOCK_BUCKETS; ++i) {
        seen += counts[i];
        if (seen >= rank) {
            // The cap keeps p99 from exceeding the measured maximum, and keeps it finite when the
            // rank falls in the unbounded top bucket.
            s.p99 = std::min(bucket_top(i), s.max);
            break;
        }
    }
    return s;
}

template <>
BlockSummary BlockTimes::summary() const {
    return summarise_blocks(counts, max_ppm, max_ns);
}

template <>
BlockSummary SharedBlockTimes::summary() const {
    std::array<std::uint64_t, BLOCK_BUCKETS> taken{};
    // Each counter is loaded on its own, so a summary taken while blocks are being added may mix
    // counts from slightly different moments.
    for (std::size_t i = 0; i < BLOCK_BUCKETS; ++i) taken[i] = counts[i].load(std::memory_order_relaxed);
    return summarise_blocks(taken, max_ppm.load(std::memory_order_relaxed), max_ns.load(std::memory_order_relaxed));
}

std::string block_text(const BlockSummary& s, double period_ms) {
    if (s.blocks == 0) return "no blocks";
    return fmt::format("p99 {:.0f}% and max {:.0f}% of its {:.2f} ms period ({:.2f} ms)", s.p99 * 100.0, s.max * 100.0,
                       period_ms, static_cast<double>(s.max_ns) * 1e-6);
}

// A positive outcome is the FIFO priority itself; a negative one is a negated errno value.
std::string priority_text(int outcome) {
    if (outcome > 0) return fmt::format("real-time (FIFO {})", outcome);
    if (outcome == 0) return "not yet known";
    return fmt::format("normal priority (real-time scheduling refused: {})",
                       std::error_code(-outcome, std::generic_category()).message());
}

Stats::Stats() { underrun_at.reserve(UNDERRUN_ROOM); }

void Stats::note_underrun(std::uint64_t p) noexcept {
    std::lock_guard lock(underrun_lock);
    // The capacity test keeps push_back from allocating, which could throw out of this noexcept
    // function. Once the list is full, further positions are dropped.
    if (underrun_at.size() < UNDERRUN_ROOM && underrun_at.size() < underrun_at.capacity()) underrun_at.push_back(p);
}

std::vector<std::uint64_t> Stats::take_underruns() {
    std::vector<std::uint64_t> fresh;
    // Reserved before the lock is taken, so the allocation never holds up note_underrun(); the
    // swap then leaves this room behind for the next positions.
    fresh.reserve(UNDERRUN_ROOM);
    std::lock_guard lock(underrun_lock);
    std::swap(fresh, underrun_at);
    return fresh;
}

std::optional<StatsWindow> Stats::take_window() {
    std::lock_guard lock(window_lock);
    std::optional<StatsWindow> w;
    std::swap(w, window);
    return w;
}

}  // namespace rhombel::player
