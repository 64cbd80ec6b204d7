/*
 * Limits stereo blocks by measuring each frame as it enters a ring and playing it L frames later
 * under the mean of the last L gains. A peak sets the target gain, which an optional slow follower
 * in dB can lower further before it enters the gain ring. All state carries over from block to
 * block, and the rings must first be sized by `with_release`.
 */
#include "rhombel_core/loudness/limiter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "rhombel_core/db.hpp"
#include "rhombel_core/denormals.hpp"
#include "rhombel_core/frames.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel_core::loudness {

namespace {

// The floor keeps the logarithm finite for a gain of 0.
float db_of(float gain) noexcept { return gain_to_db_f(std::max(gain, 1e-6f)); }

}  // namespace

Limiter Limiter::with_release(double rate, float ceiling, double release_seconds) {
    const std::size_t length = std::max<std::size_t>(frames_of(0.005 * rate), 1);
    Limiter l;
    l.delay_line.assign(length, Frame{0.0f, 0.0f});
    l.gains.assign(length, 1.0f);
    l.gain_sum = static_cast<double>(length);
    l.ceiling = ceiling;
    l.release = static_cast<float>(1.0 - std::exp(-1.0 / (rate * std::max(release_seconds, 0.001))));
    return l;
}

float Limiter::process(std::span<float> left, std::span<float> right, float gain_start, float gain_end) noexcept {
    const std::size_t n = left.size();
    if (right.size() < n) abort_with("Limiter::process: the right block is shorter than the left");
    FlushDenormals flush;

    const std::size_t length = gains.size();
    const bool slow = level_follow > 0.0f;
    const float step = (gain_end - gain_start) / static_cast<float>(std::max<std::size_t>(n, 1));
    float smallest = 1.0f;

    for (std::size_t j = 0; j < n; ++j) {
        // The ramp stops one step short of `gain_end`: 0 to 1 over 4 frames gives 0, 0.25, 0.5,
        // 0.75.
        const float g = gain_start + static_cast<float>(j) * step;
        float l = left[j] * g;
        float r = right[j] * g;
        // An infinite peak would otherwise pull the target to 0.
        if (!std::isfinite(l)) l = 0.0f;
        if (!std::isfinite(r)) r = 0.0f;
        const float peak = std::max(std::fabs(l), std::fabs(r));

        if (peak > ceiling) {
            // With ceiling 0.5, a peak of 1.0 sets 0.5; a later 0.8 asks for 0.625, so the target
            // stays but the hold restarts.
            target = std::min(target, ceiling / peak);
            // The peak leaves the delay L frames from now, when the mean covers exactly the L
            // gains after this one; a shorter hold would let recovered gains into it.
            hold = length;
        } else if (hold > 0) {
            hold -= 1;
        } else if (slow && level_db < -2.0f) {
            target = db_to_gain_f(std::min(db_of(target) + level_rise, 0.0f));
        } else if (target < 1.0f) {
            const float t = target + (1.0f - target) * release;
            // The exponential approach only creeps toward 1, so the last 0.001 is jumped to reach
            // the unity shortcut below.
            target = (slow && 1.0f - t < 0.001f) ? 1.0f : t;
        }

        float applied;
        if (!slow) {
            applied = target;
        } else if (target >= 1.0f && level_db >= 0.0f) {
            applied = 1.0f;
        } else {
            const float m = db_of(target);
            if (level_db > m) {
                level_db += (m - level_db) * level_follow;
            } else {
                level_db = std::min(level_db + level_rise, m);
            }
            // The follower lags a falling target, so the minimum keeps the peak bound; after long
            // limiting it is the lower one and delays recovery.
            applied = std::min(target, db_to_gain_f(level_db));
        }

        // In double the running sum is exact (gains from 1e-6 to 1 as 32-bit floats), so
        // re-summing it where the ring wraps changes nothing: the output does not depend on
        // how long the limiter ran before the sound.
        gain_sum += static_cast<double>(applied) - static_cast<double>(gains[position]);
        gains[position] = applied;
        const float smoothed = static_cast<float>(std::min(gain_sum / static_cast<double>(length), 1.0));

        // Read before the slot is overwritten, this is the frame from L frames ago.
        const Frame out = delay_line[position];
        delay_line[position] = Frame{l, r};
        position += 1;
        if (position == length) {
            position = 0;
            gain_sum = 0.0;
            for (const float x : gains) gain_sum += static_cast<double>(x);
        }

        left[j] = out[0] * smoothed;
        right[j] = out[1] * smoothed;
        if (smoothed < smallest) smallest = smoothed;
    }
    return smallest;
}

}  // namespace rhombel_core::loudness
