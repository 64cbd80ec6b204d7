#pragma once
// The playback statistics the player's threads share with the application: counters,
// meters, the output level, mute and the take state. Every field is an atomic except
// `underrun_at` and `window`, which sit behind their own short locks.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "rhombel_core/stream/parts.hpp"

namespace rhombel::player {

// Combines two engine timing records: counter by counter by addition, except the one
// counter that is a maximum (blocks), which takes the larger value.
void add_parts(rhombel_core::stream::Parts& into, const rhombel_core::stream::Parts& more) noexcept;

// The render time of blocks against their period (the block's frames at the rate), counted
// in a fixed histogram: 1 % steps below 200 %, 10 % steps below 1000 %, one bucket above.
inline constexpr std::size_t BLOCK_BUCKETS = 200 + 80 + 1;
// The bucket of a block that took `ratio` of its period.
[[nodiscard]] std::size_t block_bucket(double ratio) noexcept;
// The upper edge of bucket `i` as a fraction of the period (the top bucket's is unbounded).
[[nodiscard]] double bucket_top(std::size_t i) noexcept;

// What a histogram of block times says: p99 and max as fractions of the period, max in ns.
struct BlockSummary {
    std::uint64_t blocks = 0;
    double p99 = 0;  // the top of the bucket holding the block at the 99th percentile, at most `max`
    double max = 0;
    std::uint64_t max_ns = 0;
};

// The counting, the same for one thread's window (plain counters) and for the whole run
// (atomic counters that only the render thread raises and any thread reads).
template <class Count>
struct BlockCounts {
    std::array<Count, BLOCK_BUCKETS> counts{};
    Count max_ppm{};  // the largest ratio, in millionths of the period
    Count max_ns{};

    // The owning thread only: no lock, no allocation.
    void add(double ratio, std::uint64_t ns) noexcept {
        bump(counts[block_bucket(ratio)], 1);
        const double ppm = std::clamp(ratio * 1e6, 0.0, 1e15);
        raise(max_ppm, static_cast<std::uint64_t>(ppm));
        raise(max_ns, ns);
    }
    // Any thread.
    [[nodiscard]] BlockSummary summary() const;

private:
    static void bump(std::uint64_t& c, std::uint64_t by) noexcept { c += by; }
    static void bump(std::atomic<std::uint64_t>& c, std::uint64_t by) noexcept {
        c.store(c.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
    }
    static void raise(std::uint64_t& c, std::uint64_t v) noexcept { c = std::max(c, v); }
    static void raise(std::atomic<std::uint64_t>& c, std::uint64_t v) noexcept {
        if (v > c.load(std::memory_order_relaxed)) c.store(v, std::memory_order_relaxed);
    }
};
using BlockTimes = BlockCounts<std::uint64_t>;
using SharedBlockTimes = BlockCounts<std::atomic<std::uint64_t>>;
template <>
BlockSummary BlockTimes::summary() const;
template <>
BlockSummary SharedBlockTimes::summary() const;

// p99 and max of counts per bucket, with the largest ratio and time seen.
[[nodiscard]] BlockSummary summarise_blocks(const std::array<std::uint64_t, BLOCK_BUCKETS>& counts,
                                            std::uint64_t max_ppm, std::uint64_t max_ns) noexcept;

// One line for people: "p99 {p99}% and max {max}% of its {period} ms period ({max_ns} ms)";
// "no blocks" for none.
[[nodiscard]] std::string block_text(const BlockSummary& s, double period_ms);

// A real-time request's outcome (see sys::linux::raise_realtime) for people: "real-time
// (FIFO {n})", "normal priority (real-time scheduling refused: {reason})", or "not yet
// known" for 0.
[[nodiscard]] std::string priority_text(int outcome);

// What the render thread gathered over about one second, handed to the statistics log.
struct StatsWindow {
    rhombel_core::stream::Parts parts;  // the engines' timings taken in the window
    std::uint64_t gain_time = 0;        // ns in the level and limiter stage (while measuring)
    std::uint64_t most = 0;             // largest engine count or last counter of a block
    std::uint64_t load = 0;             // render load, per mille of real time
    double seconds = 0;                 // audio seconds rendered
    double worst = 0;                   // largest render seconds × rate / frames of a block
    rhombel_core::stream::Parts worst_parts;
    std::uint64_t worst_frames = 0;
    float reduction = 0;  // largest limiter reduction, dB
    bool measuring = false;
    BlockTimes blocks;               // every block's whole render time, events to limiter
    std::uint64_t block_frames = 0;  // the frames of the window's last block
};

// A non-negative float kept as its bit pattern, raised by compare-and-swap and taken by
// swapping in 0. Lock-free; any thread.
class FloatMax {
public:
    void raise(float v) noexcept {
        std::uint32_t cur = bits_.load(std::memory_order_relaxed);
        const std::uint32_t want = std::bit_cast<std::uint32_t>(v);
        while (std::bit_cast<float>(cur) < v && !bits_.compare_exchange_weak(cur, want, std::memory_order_relaxed)) {
        }
    }
    [[nodiscard]] float take() noexcept { return std::bit_cast<float>(bits_.exchange(0, std::memory_order_relaxed)); }

private:
    std::atomic<std::uint32_t> bits_{0};
};

// Take states.
inline constexpr std::uint8_t TAKE_IDLE = 0;
inline constexpr std::uint8_t TAKE_ARMED = 1;
inline constexpr std::uint8_t TAKE_RECORDING = 2;

struct Stats {
    // Room reserved in `underrun_at`; the list never grows beyond it.
    static constexpr std::size_t UNDERRUN_ROOM = 4096;

    Stats();

    // Sample positions of counted underruns (`pulled` before the pull plus the frames it
    // got). The statistics log takes the whole list.
    std::mutex underrun_lock;
    std::vector<std::uint64_t> underrun_at;

    std::atomic<std::uint64_t> voices{0};      // sounding voices, after every block
    std::atomic<std::uint64_t> load{0};        // per mille of real time, about once a second
    std::atomic<std::uint64_t> underruns{0};   // pulls that found the ring short while counting
    std::atomic<std::uint64_t> late_notes{0};  // events that arrived after their block began
    std::atomic<std::uint64_t> ringing{0};     // engines besides the newest

    // The last finished statistics window, none until one is stored or after a take.
    std::mutex window_lock;
    std::optional<StatsWindow> window;

    std::atomic<std::uint64_t> rendered{0};  // frames rendered so far, raised after each block
    // One past the last rendered frame whose engines' mix (before the output level and
    // limiter) was above -90 dBFS in either channel, on the events' sample clock; 0 before
    // any: whether notes played live still sound after a file's end.
    std::atomic<std::uint64_t> sounding_until{0};
    std::atomic<std::uint64_t> pulled{0};        // frames the output asked for
    std::atomic<std::uint64_t> callbacks{0};     // pulls
    std::atomic<std::uint64_t> largest_pull{0};  // frames, from the third pull on
    std::atomic<std::uint64_t> take_frames{0};   // frames of the running take
    FloatMax peak_left, peak_right;              // linear magnitude
    std::atomic<float> level_db{0.0f};           // output level; gain 10^((level + 6) / 20)
    FloatMax reduction_screen, reduction_osc;    // limiter reduction, dB
    std::atomic<bool> counting{false};           // underruns count once this is set
    std::atomic<bool> mute{false};               // the output ramps to silence while set
    std::atomic<std::uint8_t> take_state{TAKE_IDLE};
    // Events, commands and take messages refused because their fixed-size queue was full.
    std::atomic<std::uint64_t> dropped{0};
    // The render and output threads' real-time requests (see priority_text); 0 until asked.
    std::atomic<int> render_priority{0};
    std::atomic<int> output_priority{0};
    // In a host, where the host's thread renders: that thread's scheduling as it has it
    // (sys::linux::own_scheduling), looked at when it first renders and about once a
    // second after; 0 until then and outside a host.
    std::atomic<int> host_scheduling{0};
    // Set by the statistics log once a line of it has said how the rendering thread is
    // scheduled: the first line written for this player says it, however late it comes.
    std::atomic<bool> scheduling_said{false};
    // Every block's render time since the start, and the frames of the last one.
    SharedBlockTimes blocks;
    std::atomic<std::uint64_t> block_frames{0};

    // Under its lock: appends p to `underrun_at` while there is reserved room.
    void note_underrun(std::uint64_t p) noexcept;
    // Takes the whole underrun list, leaving it empty with its room kept.
    [[nodiscard]] std::vector<std::uint64_t> take_underruns();
    // Takes the stored window, leaving none.
    [[nodiscard]] std::optional<StatsWindow> take_window();
};

}  // namespace rhombel::player
