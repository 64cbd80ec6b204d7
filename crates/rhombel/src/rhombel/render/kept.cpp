/*
 * Passes rendered blocks to the store while counting the frames, so that finishing can pad or cut
 * to a fixed length, and remembers whether a store call failed.
 */
#include "rhombel/render/kept.hpp"

#include <algorithm>
#include <vector>

namespace rhombel::render {

rhombel_core::Status Kept::add(std::span<const float> left, std::span<const float> right, std::uint64_t /*kept*/) {
    appended_ += std::min(left.size(), right.size());
    return noted(store_.append(left, right));
}

rhombel_core::Status Kept::finish(std::uint64_t kept) {
    if (!frames_) return noted(store_.finish(kept));
    // A render shorter than the length asked for goes on in silence; a longer one is cut.
    const std::vector<float> silence(
        std::min<std::uint64_t>(SoundStore::BLOCK_FRAMES, *frames_ - std::min(appended_, *frames_)), 0.0f);
    // With 1000 frames asked for and 900 appended, the last 100 are written as silence; with 1200
    // appended nothing is added and finish cuts at 1000.
    while (appended_ < *frames_) {
        const auto m = static_cast<std::size_t>(std::min<std::uint64_t>(silence.size(), *frames_ - appended_));
        if (auto s = store_.append(std::span(silence.data(), m), std::span(silence.data(), m)); !s) return noted(s);
        appended_ += m;
    }
    return noted(store_.finish(*frames_));
}

rhombel_core::Status Kept::noted(rhombel_core::Status s) noexcept {
    // Once set, the flag stays set, even if a later call succeeds.
    failed_ = failed_ || !s;
    return s;
}

}  // namespace rhombel::render
