#pragma once
// The sound of a song video: the MIDI file played offline through the current sound at
// 48,000 Hz, exactly as long as the video, faded at the end, levelled to -14 LUFS and
// dithered to 16-bit stereo for the AAC encoder.
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rhombel/touch/touch.hpp"
#include "rhombel/video/make/progress.hpp"
#include "rhombel_core/result.hpp"
#include "rhombel_core/stream/engine.hpp"

namespace rhombel::video::make {

// Builds the sound of the current layers for a sample rate; called once, with 48000.
using EngineMaker = std::function<rhombel_core::Result<std::unique_ptr<rhombel_core::stream::Engine>>(double rate)>;

struct Sound {
    std::vector<std::int16_t> samples;  // interleaved left, right; exactly n frames
    std::string level;                  // the levelling's one-line note
};

// The frames of a track of `length` seconds at 48,000 Hz (rounded, halves away from zero,
// saturated).
[[nodiscard]] std::uint64_t sound_frames(double length) noexcept;

// Plays `midi` through the engine that `engine` builds (velocities through `touch` when it
// shapes every note, the note-ons of the notes in `left_out` removed), renders up to `length` + 0.1 s, cuts or pads to `length`, fades the
// last 1.2 s, levels to -14 LUFS and dithers to 16 bits (the same input gives the same
// samples). Writes `permille` 0..250 and stops at the next block once `cancel` is set
// ("The video was cancelled. Nothing was saved."). A song that renders longer than the
// offline render's bound (render::Song) is refused with its line. The MIDI reader's and
// the engine maker's errors come back unchanged. Job thread; allocates about 20 bytes a
// frame.
[[nodiscard]] rhombel_core::Result<Sound> sound(std::span<const std::uint8_t> midi, const EngineMaker& engine,
                                                const std::optional<touch::Touch>& touch, double length,
                                                Progress& progress, const std::bitset<128>& left_out = {});

}  // namespace rhombel::video::make
