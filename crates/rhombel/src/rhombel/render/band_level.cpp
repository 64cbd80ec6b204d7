#include "rhombel/render/band_level.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "rhombel/player/renderer.hpp"
#include "rhombel_core/db.hpp"

namespace rhombel::render {
namespace {

// 10^(LIVE_DRIVE_DB / 20) as a 32-bit float, and its inverse that undoes it afterwards.
constexpr float LIVE_DRIVE = 1.9952623844146729f;
constexpr float LIVE_DRIVE_UNDONE = 0.5011872053146362f;
// 10^(LIVE_DRIVE_DB / 20) to eight figures: the drive band_drive_rounded_once multiplies
// by in double before its one rounding.
constexpr double LIVE_DRIVE_EIGHT_FIGURES = 1.9952624;
// Frames per limiter call, as the live player hands them over.
constexpr std::size_t LIMITER_CHUNK = 128;

}  // namespace

float band_drive(float level_db) noexcept { return rhombel_core::db_to_gain_f(level_db) * LIVE_DRIVE; }

float band_drive_rounded_once(float level_db) noexcept {
    return static_cast<float>(rhombel_core::db_to_gain(level_db) * LIVE_DRIVE_EIGHT_FIGURES);
}

float live_limit(rhombel_core::render::Rendered& render, float drive) {
    auto limiter = player::live_limiter(render.rate);

    // The limiter's look-ahead delays the sound: silence appended to run it out, then the
    // same number of frames taken from the start keeps the render's length and timing.
    auto& left = render.left;
    auto& right = render.right;
    const std::size_t delay = limiter.lookahead();
    const std::size_t frames = std::min(left.size(), right.size());
    left.resize(frames + delay, 0.0f);
    right.resize(frames + delay, 0.0f);
    float smallest = 1.0f;
    for (std::size_t at = 0; at < left.size(); at += LIMITER_CHUNK) {
        const std::size_t n = std::min(LIMITER_CHUNK, left.size() - at);
        // std::min keeps `smallest` when the limiter reports NaN.
        smallest = std::min(
            smallest, limiter.process(std::span(left).subspan(at, n), std::span(right).subspan(at, n), drive, drive));
    }
    left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(delay));
    right.erase(right.begin(), right.begin() + static_cast<std::ptrdiff_t>(delay));
    for (auto* ch : {&left, &right})
        for (float& s : *ch) s *= LIVE_DRIVE_UNDONE;
    return smallest;
}

rhombel_core::Result<StoredLimit> live_limit_stored(rhombel_core::loudness::LevelStore& store, double rate,
                                                    float drive) {
    using Track = rhombel_core::loudness::LevelStore::Track;
    auto limiter = player::live_limiter(rate);
    const std::size_t delay = limiter.lookahead();
    const std::size_t block = store.block_frames();
    const std::size_t frames = store.frames();
    const auto frames_in = [&](std::size_t b) { return std::min(block, frames - b * block); };
    const std::size_t blocks = (frames + block - 1) / block;
    std::vector<float> in_left(block), in_right(block), out_left(block), out_right(block);
    std::size_t loaded = blocks;  // the block in in_left and in_right
    std::size_t written = 0;      // frames out, written or waiting in out_left and out_right
    StoredLimit result;
    std::array<float, LIMITER_CHUNK> l{}, r{};
    // As live_limit: silence appended runs the look-ahead out, and the first `delay` frames
    // out are dropped. Block b is written back once frames of block b + 1 have been read.
    for (std::size_t at = 0; at < frames + delay; at += LIMITER_CHUNK) {
        const std::size_t n = std::min(LIMITER_CHUNK, frames + delay - at);
        const std::size_t have = at < frames ? std::min(n, frames - at) : 0;
        if (have > 0 && at / block != loaded) {
            loaded = at / block;
            const std::size_t m = frames_in(loaded);
            if (auto s = store.read(Track::Sound, 0, loaded, std::span(in_left.data(), m)); !s)
                return std::unexpected(s.error());
            if (auto s = store.read(Track::Sound, 1, loaded, std::span(in_right.data(), m)); !s)
                return std::unexpected(s.error());
        }
        std::copy_n(in_left.begin() + static_cast<std::ptrdiff_t>(at % block), have, l.begin());
        std::copy_n(in_right.begin() + static_cast<std::ptrdiff_t>(at % block), have, r.begin());
        std::fill(l.begin() + static_cast<std::ptrdiff_t>(have), l.end(), 0.0f);
        std::fill(r.begin() + static_cast<std::ptrdiff_t>(have), r.end(), 0.0f);
        // std::min keeps `smallest` when the limiter reports NaN.
        result.smallest =
            std::min(result.smallest, limiter.process(std::span(l).first(n), std::span(r).first(n), drive, drive));
        for (std::size_t j = 0; j < n; ++j) {
            if (at + j < delay || written == frames) continue;
            float& ol = out_left[written % block];
            float& orr = out_right[written % block];
            ol = l[j] * LIVE_DRIVE_UNDONE;
            orr = r[j] * LIVE_DRIVE_UNDONE;
            if (std::fabs(ol) > result.peak) result.peak = std::fabs(ol);
            if (std::fabs(orr) > result.peak) result.peak = std::fabs(orr);
            ++written;
            if (written % block != 0 && written != frames) continue;
            const std::size_t b = (written - 1) / block;
            const std::size_t m = frames_in(b);
            if (auto s = store.write(Track::Sound, 0, b, std::span(out_left.data(), m)); !s)
                return std::unexpected(s.error());
            if (auto s = store.write(Track::Sound, 1, b, std::span(out_right.data(), m)); !s)
                return std::unexpected(s.error());
        }
    }
    return result;
}

}  // namespace rhombel::render
