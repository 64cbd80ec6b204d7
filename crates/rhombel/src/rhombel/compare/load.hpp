#pragma once
// Loading one piece for comparing: every version decoded, brought to the output rate,
// matched in loudness unless asked not to, and handed over as a clip engine.
#include <memory>
#include <vector>

#include "rhombel/clips/clip_engine.hpp"
#include "rhombel/compare/set.hpp"
#include "rhombel_core/result.hpp"
#include "rhombel_core/stream/engine.hpp"

namespace rhombel::compare {

// Points of a version's level overview.
inline constexpr std::size_t OVERVIEW_POINTS = 600;

struct LoadedPiece {
    std::vector<std::vector<float>> overviews;             // per version, OVERVIEW_POINTS values
    std::unique_ptr<rhombel_core::stream::Engine> engine;  // the clip engine, one clip per version
    clips::ClipControl control;
    std::vector<double> gains_db;  // per version, the gain matching applied (0.0 unmatched)
};

// The sample rates of the files compared, in Hz: from telephone sound to the fastest rate
// converters take. A file outside them would be stretched or squeezed by factors that
// make no sense to listen to (a 1 Hz file of a few seconds becomes days at 48 kHz).
inline constexpr std::uint32_t LOWEST_FILE_RATE = 8000;
inline constexpr std::uint32_t HIGHEST_FILE_RATE = 768000;

// Decodes the versions of `set` (all but its "MIDI out" version, which gets a silent clip
// and the overview of all versions together) at `rate` Hz, resampling others with a
// Catmull-Rom cubic. With `matched` every version is brought to the same A-weighted level
// and all together so that the loudest peak is at -1 dBFS. Fails with the decoder's
// message, "{path}: the sample rate is 1 Hz; files of 8000 to 768000 Hz can be compared",
// "{path}: the file lasts 3:00:01; files of up to 3:00:00 can be compared" (the longest
// render: a clip at the output rate is never longer), "{path}: the audio file is empty",
// "{path}: the audio file is too short to compare" (no frame at the output rate),
// "{piece}: no audio file to compare" or "{piece}: not enough memory to compare the files". Caller's thread; blocks on the
// disk.
[[nodiscard]] rhombel_core::Result<LoadedPiece> load(const Set& set, double rate, bool matched);

// `clip` at another rate: Catmull-Rom cubic interpolation from `from` Hz to `to` Hz.
// Allocates the frames of the clip's length at `to` Hz: the caller bounds them.
[[nodiscard]] clips::Clip resample(const std::vector<float>& interleaved, std::uint32_t from, std::uint32_t to);

}  // namespace rhombel::compare
