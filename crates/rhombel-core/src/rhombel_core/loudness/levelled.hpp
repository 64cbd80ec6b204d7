#pragma once
// The loudness search that brings a finished render to a LUFS target through the
// look-ahead limiter, and its one-line report.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "rhombel_core/result.hpp"

namespace rhombel_core::loudness {

// The true peak a levelled file is held at, dB, as fine_true_peak_db reads it: 0.4 dB
// under the -1 dB that streaming services ask for, so that other meters read it at -1 dB
// or under too. A kit's attacks carry sound up to the rate's half, and there meters part:
// each keeps a different share of the band's top in its interpolation. On the built-in
// presets levelled at 44.1, 48 and 96 kHz, sox's 16-times resampler (its default 95 %
// band) read up to 0.19 dB over this meter, a 16-times resample with a 256-tap sinc up to
// 0.31 dB over it, and ffmpeg's ebur128 under it.
inline constexpr double HELD_PEAK_DB = -1.4;

// The result of the loudness search.
struct Levelled {
    double before = 0.0;           // integrated loudness of the input, LUFS
    double after = 0.0;            // integrated loudness of the output, LUFS
    double peak = 0.0;             // true peak of the output, dB, as fine_true_peak_db reads it
    double gain = 0.0;             // the gain from the input to the output, the limiter aside, dB
    double reduction = 0.0;        // deepest gain reduction of the kept pass's limiter, dB (positive)
    double limited = 0.0;          // share (0..1) of the kept pass's 256-frame chunks the limiter worked in
    bool loud_as_it_goes = false;  // the target is out of reach: the loudest result within the limiting allowed
    // With loud_as_it_goes, what held it: the limiting allowed (a gain past it came out
    // louder), or else the loudness itself, which more gain did not raise.
    bool most_limiting_held = false;

    // The report, for instance "-14.0 LUFS, true peak -1.0 dB (+16.0 dB from -30.0 LUFS;
    // limiter up to 3.2 dB, at work 12% of the time)".
    [[nodiscard]] std::string says() const;
};

// Levels a stereo render toward `target_lufs` with one gain for the whole file, the
// look-ahead limiter (release `release_seconds`) holding its true peak at HELD_PEAK_DB as
// the fine meter (fine_true_peak_db) reads it, the gain at most `most_limiting_db` above
// the one that brings the input's true peak there: the limiter takes at most that much
// off the largest sample, and more only by what the output is then turned down for its
// true peak. Up to 12 passes, each a fresh limiter run with a loudness and a true-peak
// measurement over the whole render, up to 7 more under the highest gain allowed when a
// pass goes past it, and one more when the pass kept is not the last. The loudness need
// not rise with the gain (past some gain the limiter's release holds the level down after
// each hit): a target out of reach ends at the loudest result found within the limiting
// allowed (`loud_as_it_goes`), and a larger allowance never ends quieter; a target
// reached is met within 0.05 LU. `after` and `peak` are measured on the samples left in
// the lists. The result replaces the samples (same length and alignment). Nothing when
// the input's loudness cannot be measured; the samples are then unchanged. Lists of
// unequal length are limited over their common length; the surplus frames of the longer
// one are not limited. Any thread; allocates one copy of the render, which every pass
// reuses.
[[nodiscard]] std::optional<Levelled> level_to_trial(std::span<float> left, std::span<float> right, double rate_hz,
                                                     double target_lufs, double most_limiting_db,
                                                     double release_seconds);

// A stereo sound kept outside the memory (a long render in a file), for the same search
// run block by block: the sound to level and the output of a pass, each two channels of
// `frames()` frames, read and written one channel's block at a time. Block b holds frames
// b * block_frames() on; the last holds what is left, and its reads and writes are that
// short.
class LevelStore {
public:
    enum class Track : std::uint8_t { Sound = 0, Pass = 1 };

    virtual ~LevelStore() = default;
    [[nodiscard]] virtual std::size_t frames() const = 0;
    // A multiple of 256 (the limiter's chunk), so that a chunk never spans two blocks.
    [[nodiscard]] virtual std::size_t block_frames() const = 0;
    // Fills `x` with block `block` of channel `channel` (0 left, 1 right) of `track`.
    [[nodiscard]] virtual Status read(Track track, int channel, std::size_t block, std::span<float> x) = 0;
    // Stores `x` as block `block` of channel `channel` of `track`.
    [[nodiscard]] virtual Status write(Track track, int channel, std::size_t block, std::span<const float> x) = 0;
};

// The levelled output of level_stored: the Pass track's samples, multiplied by `scale`
// where there is one, are what level_to_trial leaves in its lists, to the bit, and
// `levelled.after` and `levelled.peak` are theirs.
struct StoredLevel {
    Levelled levelled;
    std::optional<float> scale;
};

// level_to_trial on the store's Sound track, each pass written to its Pass track and
// measured from there (equal channels, so every frame is limited). Holds four blocks and
// one value per 100 ms. Nothing when the input's loudness cannot be measured (the Pass
// track then holds nothing); the error of the first read or write that failed. Any
// thread; blocks on the store.
[[nodiscard]] Result<std::optional<StoredLevel>> level_stored(LevelStore& store, double rate_hz, double target_lufs,
                                                              double most_limiting_db, double release_seconds);

// A track's integrated loudness and true peak (dB), as integrated and fine_true_peak_db
// give them, to the bit.
struct StoredFigures {
    double loudness = 0.0;
    double true_peak_db = 0.0;
};

// The StoredFigures of a track of the store: three reads of it. The error of the first
// read that failed. Any thread; holds two blocks and one value per 100 ms; blocks on the
// store.
[[nodiscard]] Result<StoredFigures> measure_stored(LevelStore& store, LevelStore::Track track, double rate_hz);

// integrated of a track of the store, its samples multiplied by `scale` (a float product,
// as a gain applied in place gives them) where there is one, to the bit. The error of the
// first read that failed. Any thread; holds two blocks and one value per 100 ms; blocks on
// the store.
[[nodiscard]] Result<double> integrated_stored(LevelStore& store, LevelStore::Track track, double rate_hz,
                                               std::optional<float> scale = {});

}  // namespace rhombel_core::loudness
