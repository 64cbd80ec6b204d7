#pragma once
// Encoding a song video: every frame painted, turned into NV12 and handed with the sound
// to the H.264/AAC encoders, into an MP4 whose index is still at the end.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rhombel/video/draw/painter.hpp"
#include "rhombel/video/make/progress.hpp"
#include "rhombel/video/make/sound.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::video::make {

// How an encode ended when it did not fail: the file is written, or no encoder exists.
enum class Encoded : std::uint8_t { Done, NoEncoder };

// The video's frames: (song length + 3.5 s with the end card, else + 2.0 s) × 30, rounded
// (halves away from zero), saturated.
[[nodiscard]] std::uint64_t frame_count(double length, bool end_card) noexcept;

// RGB to NV12, BT.709 studio range, in integer arithmetic: width × height luma bytes, then
// one row of interleaved U, V per two picture rows (2 × 2 blocks averaged). `out` is
// resized to width × height × 3 / 2. Allocates only when `out` is too small.
void to_nv12(const draw::Picture& picture, std::vector<std::uint8_t>& out);

// Blends `card` over `frame` with the weight `a` (0..1): every byte becomes
// (card − frame) × a + frame, rounded half away from zero and clamped to 0..255, over
// the bytes both pictures have. `table` is the scratch of the 256 × 256 byte pairs (it
// grows once). The end card's fade-in; any thread that owns the pictures.
void fade_in(draw::Picture& frame, const draw::Picture& card, double a, std::vector<std::uint8_t>& table);

// Paints frame j at j / 30 s (after the song plus 0.6 s the picture stands still and the
// end card fades in over 0.6 s when `end_card` is on), encodes it and the 1,600 stereo
// frames of sound that belong to it (`sound` rewound first, then read in order), and
// finishes the file. Writes `permille` 250..1000 and, every 30 frames once the encoder
// gives frames back, `seconds_left` (from Pace; none at the start of a run);
// tests `cancel` before each frame ("The video was cancelled. Nothing was saved.").
// Errors are "{context}: {encoder's message}", a read of the sound's "sound: {system's
// text}"; after an error or a cancel the unfinished file stays for the caller to delete.
// `hardware` lets a hardware H.264 encoder be tried first. With `stop_at` (a test hook)
// the encode fails when it reaches that frame: "frame {}: stopped on purpose". Job thread;
// blocks for the whole encode.
[[nodiscard]] rhombel_core::Result<Encoded> encode(const draw::Painter& painter, Sound& sound, const std::string& path,
                                                   bool hardware, Progress& progress,
                                                   std::optional<std::uint64_t> stop_at = std::nullopt);

}  // namespace rhombel::video::make
