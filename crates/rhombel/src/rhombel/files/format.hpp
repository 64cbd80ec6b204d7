#pragma once
// The sample format of a written audio file, as the render subcommand names it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "rhombel_core/result.hpp"

namespace rhombel {

// The sample format of the written file (WAV: 32-bit float, 24-bit or 16-bit integers;
// FLAC: 24 bits for the first two, 16 for the last).
enum class Format : std::uint8_t { F32 = 0, S24 = 1, S16 = 2 };

// Where a writer takes a sound too long to hold from: fills `left` and `right` (of equal
// length) with the frames from `at` on; the writers ask for them in order.
using FrameReader = std::function<rhombel_core::Status(std::size_t at, std::span<float> left, std::span<float> right)>;

// "f32", "s24" or "s16". Any thread.
[[nodiscard]] std::string_view format_name(Format format) noexcept;

}  // namespace rhombel
