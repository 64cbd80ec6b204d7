#pragma once
// The stereo look-ahead peak limiter: it delays the signal by 5 ms and lowers the gain
// smoothly before a peak arrives, so that no output sample exceeds the ceiling (up to
// rounding).
#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace rhombel_core::loudness {

// One limiter, owned and run by one thread. The fields are public so that a caller can
// switch the slow recovery on after construction by writing `level_follow` and
// `level_rise`; the others belong to `process`. There is no reset: make a new one.
class Limiter {
public:
    using Frame = std::array<float, 2>;  // left, right

    // The last L input frames, zeros at first; L is the look-ahead length.
    std::vector<Frame> delay_line;
    // The last L applied gains, 1.0 at first.
    std::vector<float> gains;
    // Running sum of `gains`, exact for gains of 1e-6 and more; re-summed whenever
    // `position` wraps.
    double gain_sum = 0.0;
    // Ring index shared by `delay_line` and `gains`, always < L.
    std::size_t position = 0;
    // Frames left before the target may recover.
    std::size_t hold = 0;
    // Linear ceiling.
    float ceiling = 1.0f;
    // Current target gain.
    float target = 1.0f;
    // Recovery coefficient per frame.
    float release = 0.0f;
    // Slow follower of the target, dB.
    float level_db = 0.0f;
    // Coefficient with which `level_db` falls toward the target; 0 switches slow
    // recovery off.
    float level_follow = 0.0f;
    // dB per frame that `level_db` (and the target, below -2 dB) may rise.
    float level_rise = 0.0f;

    // A limiter in its initial state for `rate` Hz with the linear `ceiling` and the
    // release time in seconds (at least 1 ms is used). The look-ahead is 5 ms truncated
    // to frames, at least one frame: 240 at 48000 Hz, 220 at 44100 Hz. Allocates the
    // delay line; any thread.
    [[nodiscard]] static Limiter with_release(double rate, float ceiling, double release_seconds);

    // Limits one block in place. `left` sets the block length n; `right` must be at
    // least as long (a shorter one aborts). The input is multiplied by a gain that runs
    // linearly from `gain_start` at the first frame toward `gain_end`; the output is
    // that signal delayed by L frames with the smoothed gain applied. Returns the
    // smallest smoothed gain of the block, 1.0 for an empty block. Real-time safe:
    // allocates nothing, takes no lock, flushes denormals for its duration.
    float process(std::span<float> left, std::span<float> right, float gain_start, float gain_end) noexcept;

    // The look-ahead L in frames.
    [[nodiscard]] std::size_t lookahead() const noexcept { return gains.size(); }
};

}  // namespace rhombel_core::loudness
