/*
 * Finds an ending choice by its label and fades out the end of a stereo render that still sounds,
 * either in two lists or in a store. The fade itself is written once, for lists: the stored form
 * reads the last blocks into memory, passes their tail to it and writes the same blocks back. When
 * the fade reports that nothing sounded, the store is not written at all.
 */
#include "rhombel_core/loudness/file_ending.hpp"
#include "rhombel_core/frames.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace rhombel_core::loudness {

namespace {

constexpr float SOUNDING = 1e-4f;

bool sounds(std::span<const float> x) noexcept {
    // A NaN counts as sounding.
    return std::any_of(x.begin(), x.end(), [](float v) { return !(std::fabs(v) < SOUNDING); });
}

}  // namespace

std::optional<FileEnding> find_file_ending(std::string_view label) noexcept {
    for (const auto& row : FILE_ENDINGS)
        if (row.label == label) return row.ending;
    return std::nullopt;
}

bool fade_out_if_sounding(std::span<float> left, std::span<float> right, double rate_hz) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    if (n == 0) return false;
    // Kept within the shorter list, so the subtraction n - window below cannot wrap.
    const std::size_t window = std::min({frames_of(0.1 * rate_hz), left.size(), right.size()});
    if (!sounds(left.subspan(n - window, window)) && !sounds(right.subspan(n - window, window))) return false;

    const std::size_t fade = std::max<std::size_t>(std::min(frames_of(4.0 * rate_hz), n), 1);
    const double length = static_cast<double>(fade);
    for (std::size_t j = 1; j <= fade; ++j) {
        // j starts at 1, so the first frame is already turned down a little and the last is
        // multiplied by 0. A fade of 4 frames has the factors 0.854, 0.5, 0.146 and 0.
        const auto factor =
            static_cast<float>((std::cos(static_cast<double>(j) * std::numbers::pi / length) + 1.0) / 2.0);
        const std::size_t i = n - fade + j - 1;
        left[i] *= factor;
        right[i] *= factor;
    }
    return true;
}

Result<bool> fade_out_stored(LevelStore& store, double rate_hz) {
    using Track = LevelStore::Track;
    const std::size_t n = store.frames();
    const std::size_t block = store.block_frames();
    if (n == 0) return false;
    // The fade's frames and the window it listens to both lie within the last 4 s (or the
    // whole sound), so fading those alone gives the same samples.
    const std::size_t tail = std::min(frames_of(4.0 * rate_hz), n);
    // The store is read in whole blocks, so reading starts at the block holding the tail's first
    // frame. With n = 10, block = 4 and tail = 5, first is 1 and held is 6: block 1 gives four
    // frames, block 2 the last two.
    const std::size_t first = (n - tail) / block;
    const std::size_t held = n - first * block;
    std::vector<float> left(held), right(held);
    const auto block_of = [&](std::vector<float>& x, std::size_t b) {
        const std::size_t at = (b - first) * block;
        return std::span(x).subspan(at, std::min(block, held - at));
    };
    const std::size_t blocks = (n + block - 1) / block;
    for (std::size_t b = first; b < blocks; ++b) {
        if (auto s = store.read(Track::Sound, 0, b, block_of(left, b)); !s) return std::unexpected(s.error());
        if (auto s = store.read(Track::Sound, 1, b, block_of(right, b)); !s) return std::unexpected(s.error());
    }
    // The frames held ahead of the tail (1 in that example) are kept out of the fade and go back
    // to the store as read.
    const std::size_t skip = held - tail;
    if (!fade_out_if_sounding(std::span(left).subspan(skip), std::span(right).subspan(skip), rate_hz)) return false;
    for (std::size_t b = first; b < blocks; ++b) {
        if (auto s = store.write(Track::Sound, 0, b, block_of(left, b)); !s) return std::unexpected(s.error());
        if (auto s = store.write(Track::Sound, 1, b, block_of(right, b)); !s) return std::unexpected(s.error());
    }
    return true;
}

}  // namespace rhombel_core::loudness
