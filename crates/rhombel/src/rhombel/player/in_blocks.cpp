/*
 * Serves requests of whatever length from an engine that renders whole blocks, by keeping one
 * rendered block and a read position in it. The position persists between calls, so a piece
 * continues where the last one ended.
 */
#include "rhombel/player/in_blocks.hpp"

#include <algorithm>
#include <utility>

namespace rhombel::player {

using rhombel_core::stream::BLOCK;

InBlocks::InBlocks(std::unique_ptr<rhombel_core::stream::Engine> wrapped) : inner(std::move(wrapped)) {}

void InBlocks::event(std::size_t, rhombel_core::midi::EventKind kind) noexcept { inner->event(0, kind); }

void InBlocks::event_on(std::size_t, std::uint8_t channel, rhombel_core::midi::EventKind kind) noexcept {
    inner->event_on(0, channel, kind);
}

void InBlocks::process(std::span<float> l, std::span<float> r) noexcept { inner->process(l, r); }

void InBlocks::process_piece(std::span<float> l, std::span<float> r) noexcept {
    const std::size_t n = std::min(l.size(), r.size());
    std::size_t j = 0;
    while (j < n) {
        if (pos == BLOCK) {
            inner->process(left, right);
            pos = 0;
        }
        // With BLOCK 1024, pos 1000 and 100 frames wanted, this copies 24, then the refilled block
        // gives 76.
        const std::size_t run = std::min<std::size_t>(n - j, BLOCK - pos);
        std::copy_n(left.begin() + pos, run, l.begin() + j);
        std::copy_n(right.begin() + pos, run, r.begin() + j);
        pos += run;
        j += run;
    }
}

}  // namespace rhombel::player
