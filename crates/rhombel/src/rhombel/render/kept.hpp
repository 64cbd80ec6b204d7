#pragma once
// The offline road's sink for a sound too long to hold: the render kept in a file
// (SoundStore) while it is levelled and written.
#include <cstdint>
#include <span>

#include "rhombel/files/sound_store.hpp"
#include "rhombel/render/offline.hpp"

namespace rhombel::render {

// Appends the render to the store's Sound track and ends it where package's trim does;
// the band level and the levelling passes find it there. Owns nothing; the store must
// outlive it. The render's thread; blocks on the disk.
class Kept final : public Sink {
public:
    explicit Kept(SoundStore& store) noexcept : store_(store) {}

    [[nodiscard]] rhombel_core::Status add(std::span<const float> left, std::span<const float> right,
                                           std::uint64_t kept) override;
    [[nodiscard]] rhombel_core::Status finish(std::uint64_t kept) override;
    [[nodiscard]] rhombel_core::loudness::LevelStore* held() noexcept override { return &store_; }

private:
    SoundStore& store_;
};

}  // namespace rhombel::render
