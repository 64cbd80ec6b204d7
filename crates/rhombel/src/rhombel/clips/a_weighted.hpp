#pragma once
// The A-weighted level of a clip, on which the compare tool's loudness matching rests.
#include "rhombel/clips/clip_engine.hpp"

namespace rhombel::clips {

// The A-weighted level of `clip` in dB (0 dB: a full-scale sine at 1 kHz reads about
// -3 dB), measured with one transform over the whole clip up to 2^20 frames, or as the
// power mean of its 65,536-frame blocks beyond that (a last, shorter part is left out).
// `rate` is the clip's rate in Hz. Caller's thread; allocates the transform's buffers and
// plan for this length and frees them again.
[[nodiscard]] double a_weighted_db(const Clip& clip, double rate);

}  // namespace rhombel::clips
