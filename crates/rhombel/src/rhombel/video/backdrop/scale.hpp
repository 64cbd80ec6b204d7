#pragma once
// High-quality cubic scaling of an upright photo, for the backdrop and the small picture.
#include <cstddef>
#include <cstdint>

#include "rhombel/video/backdrop/open.hpp"

namespace rhombel::video::backdrop {

// Scales `source` to `width` × `height` with a Catmull-Rom cubic (widened to cover every
// source pixel when shrinking, so nothing aliases) and writes the window (x, y, w, h) of
// the scaled picture into `out`: w × h premultiplied RGBA pixels, rows without gaps.
// The window must lie inside width × height (a caller's error otherwise: aborts). Memory:
// a few filtered source lines of w pixels. Any thread; may throw std::bad_alloc.
void scale(const Upright& source, std::size_t width, std::size_t height, std::size_t x, std::size_t y, std::size_t w,
           std::size_t h, std::uint8_t* out);

}  // namespace rhombel::video::backdrop
