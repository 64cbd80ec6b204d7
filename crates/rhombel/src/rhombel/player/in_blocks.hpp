#pragma once
// The block adapter: lets an engine that only renders whole 1024-frame blocks play in
// pieces. It renders blocks into its own buffers and hands them out piece by piece, so
// its sound comes late by whatever part of a block is buffered.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "rhombel_core/stream/engine.hpp"

namespace rhombel::player {

class InBlocks final : public rhombel_core::stream::Engine {
public:
    // Wraps `inner`, with nothing buffered. Allocates the adapter itself only.
    explicit InBlocks(std::unique_ptr<rhombel_core::stream::Engine> inner);

    // Events reach the inner engine at offset 0 of its next block.
    void event(std::size_t offset, rhombel_core::midi::EventKind kind) noexcept override;
    void process(std::span<float> left, std::span<float> right) noexcept override;
    bool pieces() const noexcept override { return true; }
    // Hands out the buffered frames, rendering an inner block whenever they run out.
    void process_piece(std::span<float> left, std::span<float> right) noexcept override;
    bool idle() const noexcept override { return inner->idle(); }
    std::size_t active_voices() const noexcept override { return inner->active_voices(); }
    void prefetch(std::uint8_t key, std::uint8_t velocity) noexcept override { inner->prefetch(key, velocity); }
    void forget_announced() noexcept override {}
    std::size_t notes_ahead() const noexcept override { return 0; }
    rhombel_core::stream::Parts take_parts() noexcept override { return inner->take_parts(); }
    rhombel_core::stream::Parts last_piece() const noexcept override { return inner->last_piece(); }
    void prefetch_on(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept override {
        inner->prefetch_on(channel, key, velocity);
    }
    void event_on(std::size_t offset, std::uint8_t channel, rhombel_core::midi::EventKind kind) noexcept override;
    rhombel_core::stream::layers::LayerMix* layers() noexcept override { return inner->layers(); }
    std::optional<rhombel_core::stream::TakenRoom> take_room() override { return std::nullopt; }

    std::unique_ptr<rhombel_core::stream::Engine> inner;
    std::array<float, rhombel_core::stream::BLOCK> left{};
    std::array<float, rhombel_core::stream::BLOCK> right{};
    std::uint64_t pos = rhombel_core::stream::BLOCK;  // next buffered frame; BLOCK: none left
};

}  // namespace rhombel::player
