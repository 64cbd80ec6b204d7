#pragma once
// True peak of a stereo render: by four-times oversampling, and by a finer meter that the
// levelling holds its ceiling with.
#include <array>
#include <cstddef>
#include <span>

namespace rhombel_core::loudness {

// The true peak of both channels together in dB relative to full scale: the largest
// absolute sample or value interpolated at the quarter, half and three-quarter points
// between samples (16-tap windowed-sinc filters). A window is skipped when the peak found
// so far exceeds 1.5 times both samples it lies between, so interpolated values there are
// never looked at. Every sample of both lists counts, whatever their lengths. Minus
// infinity when every sample is 0 or both lists are empty. Pure; any thread; no
// allocation.
[[nodiscard]] double true_peak_db(std::span<const float> left, std::span<const float> right);

// The true peak as a fine meter reads it, the one the levelling holds at its ceiling:
// every sample, and sixteen-times oversampling between each pair (15 points, 64-tap
// Kaiser-windowed sinc filters) refined by the crest of a parabola through the largest
// point and its neighbours: within 0.005 dB of a band-limited crest up to 0.45 of the
// rate, where the four-times measure above reads a lone crest up to 0.7 dB under it
// (music typically 0.1 dB under what independent meters read). The signal counts as
// silence before its first and after its last sample, so the points on either side of
// each end are looked at too. A window is skipped, as above, when the peak found so far exceeds
// 1.5 times both samples it lies between. Minus infinity when every sample is 0. Pure;
// any thread; no allocation.
[[nodiscard]] double fine_true_peak_db(std::span<const float> left, std::span<const float> right);

// fine_true_peak_db taken as the sound goes, for a sound too long to hold, read again and
// again: the left channel started from its largest sample, the right from the left's
// result and its own largest sample, each ended with finish():
//   FinePeakScan left(largest |sample| of left); left.add(...) piece by piece; left.finish();
//   FinePeakScan right(max(left.found(), largest |sample| of right)); right.add(...); ...
//   peak_db(right.found()) is what fine_true_peak_db gives, to the bit.
// One channel; pieces of any length; owned by one thread; no allocation.
class FinePeakScan {
public:
    static constexpr std::size_t HALF = 32;  // taps on each side of a point
    static constexpr std::size_t TAPS = 2 * HALF;

    explicit FinePeakScan(float start) noexcept;

    // The next samples of the channel.
    void add(std::span<const float> x) noexcept;
    // The end of the channel: the points up to the silence after it.
    void finish() noexcept;

    // The largest magnitude found so far, the start included.
    [[nodiscard]] float found() const noexcept { return found_; }

private:
    float found_;
    std::array<float, TAPS - 1> carry_{};  // the last samples, whose windows need what comes next
    std::size_t carried_ = HALF;           // the silence before the first sample
};

// The largest |sample| of `x` raised from `start` (NaN samples passed over), as true_peak_db
// takes it. Pure; no allocation.
[[nodiscard]] float largest_sample(float start, std::span<const float> x) noexcept;

// A true peak in dB from the largest magnitude found: minus infinity for 0.
[[nodiscard]] double peak_db(float found) noexcept;

}  // namespace rhombel_core::loudness
