#pragma once
// A band's part levelled as the live player levels it: the render driven into the live
// player's limiter and brought back to the raw level the band's other parts share.
#include "rhombel_core/loudness/levelled.hpp"
#include "rhombel_core/render/rendered.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::render {

// The live player drives its limiter this far above its volume, dB; the band level takes
// it off again after the limiter, so that a part's file keeps the band's raw level.
inline constexpr float LIVE_DRIVE_DB = 6.0f;

// The gain into the live limiter for a part at `level_db` (dB): 10^(level_db / 20) and
// the live drive, in float arithmetic (the command line's render). Pure.
[[nodiscard]] float band_drive(float level_db) noexcept;

// The same gain computed in double and rounded once (the part render's): it differs from
// band_drive in the last bit for about half the levels. Pure.
[[nodiscard]] float band_drive_rounded_once(float level_db) noexcept;

// The render through a fresh live limiter (live_limiter: ceiling 0.891, release 0.2 s,
// its slow recovery on) at `drive` on both channels, 128 frames a call as the live player
// hands them over, then lowered by LIVE_DRIVE_DB; the length and alignment kept (the
// limiter's look-ahead run out with silence; peak_db not measured again). Returns the
// smallest gain the limiter applied (1 when it took nothing). Any thread; allocates the
// look-ahead's frames.
float live_limit(rhombel_core::render::Rendered& render, float drive);

// What live_limit_stored gives: the smallest gain the limiter applied, and the largest
// |sample| of the result (NaN passed over).
struct StoredLimit {
    float smallest = 1.0f;
    float peak = 0.0f;
};

// live_limit on a sound too long to hold, the Sound track of `store` at `rate` Hz,
// written back in place block by block (a block once the next has been read): the same
// samples. The store's error when a read or write fails. Any thread; holds four blocks.
[[nodiscard]] rhombel_core::Result<StoredLimit> live_limit_stored(rhombel_core::loudness::LevelStore& store,
                                                                  double rate, float drive);

}  // namespace rhombel::render
