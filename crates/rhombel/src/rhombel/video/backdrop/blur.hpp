#pragma once
// The box blur of the blurred backdrop look.
#include <cstddef>
#include <cstdint>

namespace rhombel::video::backdrop {

// One box-blur pass in place over `lines` lines of `n` RGB pixels: pixel i of a line
// becomes the mean of pixels i − radius .. i + radius, indices clamped to the line (so
// edge pixels count several times), each channel (sum + radius) ÷ (2 × radius + 1).
// Lines start `line_step` bytes apart; pixels of a line are `pixel_step` bytes apart.
// Every byte touched must lie below `byte_count` (a caller's error otherwise: aborts).
// Allocates one line's copy. Any thread.
void blur(std::uint8_t* bytes, std::size_t byte_count, std::size_t n, std::size_t lines, std::size_t line_step,
          std::size_t pixel_step, std::size_t radius);

}  // namespace rhombel::video::backdrop
