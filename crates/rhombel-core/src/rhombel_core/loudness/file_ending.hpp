#pragma once
// How a file written from a song ends: the ending choices of the render dialogs, and the
// fade that ends a render that still sounds.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "rhombel_core/loudness/levelled.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel_core::loudness {

enum class FileEnding : std::uint8_t {
    // The render runs 8 s past the last event; what still sounds then fades out over the
    // last 4 s.
    FadeOut = 0,
    // The render runs until the sound has died by itself, at most 120 s past the last event.
    RingOut = 1,
};

// One row of the ending choices: the ending, its label (what a choice is found by) and
// the text that explains it.
struct FileEndingChoice {
    FileEnding ending;
    std::string_view label;
    std::string_view text;
};

inline constexpr std::array<FileEndingChoice, 2> FILE_ENDINGS = {{
    {FileEnding::FadeOut, "fade out",
     "8 s after the last note the file is over; what still sounds fades out over the last 4 s"},
    {FileEnding::RingOut, "ring out", "the file runs until the sound has died by itself (two minutes at most)"},
}};

// The ending of the first choice whose label equals `label` byte for byte; nothing when
// no label matches.
[[nodiscard]] std::optional<FileEnding> find_file_ending(std::string_view label) noexcept;

// When any of the last 0.1 s of the render (over the two lists' common length) is not
// below 1e-4 in either channel, fades the last 4 s (or the whole render when shorter) to
// silence along a raised cosine, in place, and returns true; otherwise changes nothing
// and returns false. Frames past the common length are left alone. Any thread; no
// allocation.
bool fade_out_if_sounding(std::span<float> left, std::span<float> right, double rate_hz) noexcept;

// fade_out_if_sounding on the Sound track of a store, to the bit: its last 4 s read, faded
// when they sound and written back. The error of the first read or write that failed.
// Any thread; holds the last 4 s and a block beside them; blocks on the store.
[[nodiscard]] Result<bool> fade_out_stored(LevelStore& store, double rate_hz);

}  // namespace rhombel_core::loudness
