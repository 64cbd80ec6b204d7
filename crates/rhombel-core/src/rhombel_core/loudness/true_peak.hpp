#pragma once
// True peak of a stereo render by four-times oversampling.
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

// The same search taken as the sound goes, for a sound too long to hold: true_peak_db
// looks at the left channel's interpolated values with the peak of all its samples
// already known, and at the right's with that of the left and of all the right's samples,
// so a sound read again and again gives its true peak in two scans:
//   TruePeakScan left(largest |sample| of left); left.add(...) piece by piece;
//   TruePeakScan right(max(left.found(), largest |sample| of right)); right.add(...);
//   peak_db(right.found()) is what true_peak_db gives, to the bit.
// One channel; pieces of any length; owned by one thread; no allocation.
class TruePeakScan {
public:
    explicit TruePeakScan(float start) noexcept : found_(start) {}

    // The next samples of the channel.
    void add(std::span<const float> x) noexcept;

    // The largest magnitude found so far, the start included.
    [[nodiscard]] float found() const noexcept { return found_; }

private:
    float found_;
    std::array<float, 15> carry_{};  // the last samples, whose windows need what comes next
    std::size_t carried_ = 0;
};

// The largest |sample| of `x` raised from `start` (NaN samples passed over), as true_peak_db
// takes it. Pure; no allocation.
[[nodiscard]] float largest_sample(float start, std::span<const float> x) noexcept;

// A true peak in dB from the largest magnitude found: minus infinity for 0.
[[nodiscard]] double peak_db(float found) noexcept;

}  // namespace rhombel_core::loudness
