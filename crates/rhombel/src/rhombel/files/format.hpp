#pragma once
// The sample format of a written audio file, as the render subcommand names it.
#include <cstdint>
#include <string_view>

namespace rhombel {

// The sample format of the written file (WAV: 32-bit float, 24-bit or 16-bit integers;
// FLAC: 24 bits for the first two, 16 for the last).
enum class Format : std::uint8_t { F32 = 0, S24 = 1, S16 = 2 };

// "f32", "s24" or "s16". Any thread.
[[nodiscard]] std::string_view format_name(Format format) noexcept;

}  // namespace rhombel
