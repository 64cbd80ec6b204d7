#pragma once
// The loudness search that brings a finished render to a LUFS target through the
// look-ahead limiter, and its one-line report.
#include <optional>
#include <span>
#include <string>

namespace rhombel_core::loudness {

// The result of the loudness search.
struct Levelled {
    double before = 0.0;           // integrated loudness of the input, LUFS
    double after = 0.0;            // integrated loudness of the output, LUFS
    double peak = 0.0;             // true peak of the output, dB
    double gain = 0.0;             // the search's gain, dB
    double reduction = 0.0;        // deepest gain reduction of the last pass's limiter, dB (positive)
    double limited = 0.0;          // share (0..1) of the last pass's 256-frame chunks the limiter worked in
    bool loud_as_it_goes = false;  // a pass at the highest gain allowed still fell short of the target

    // The report, for instance "-14.0 LUFS, true peak -1.0 dB (+16.0 dB from -30.0 LUFS;
    // limiter up to 3.2 dB, at work 12% of the time)".
    [[nodiscard]] std::string says() const;
};

// Levels a stereo render toward `target_lufs` with one gain for the whole file, the
// look-ahead limiter (release `release_seconds`) holding its true peak at -1 dB, taking
// at most `most_limiting_db` off the input's true peak. Up to 8 passes, each a fresh
// limiter run with a loudness and a true-peak measurement over the whole render. The
// result replaces the samples (same length and alignment). Nothing when the input's
// loudness cannot be measured; the samples are then unchanged. Lists of unequal length
// are limited over their common length; the surplus frames of the longer one are not
// limited. Any thread; allocates one copy of the render, which every pass reuses.
[[nodiscard]] std::optional<Levelled> level_to_trial(std::span<float> left, std::span<float> right, double rate_hz,
                                                     double target_lufs, double most_limiting_db,
                                                     double release_seconds);

}  // namespace rhombel_core::loudness
