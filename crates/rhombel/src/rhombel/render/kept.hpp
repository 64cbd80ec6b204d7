#pragma once
// The offline road's sink for a sound too long to hold: the render kept in a file
// (SoundStore) while it is levelled and written.
#include <cstdint>
#include <optional>
#include <span>

#include "rhombel/files/sound_store.hpp"
#include "rhombel/render/offline.hpp"

namespace rhombel::render {

// Appends the render to the store's Sound track as it comes and ends it where package's
// trim does, or, made with a length, cut or padded with silence to exactly that many
// frames (a video's sound, as long as its pictures); the band level and the levelling
// passes find it there. Owns nothing; the store must outlive it. The render's thread;
// blocks on the disk.
class Kept final : public Sink {
public:
    explicit Kept(SoundStore& store) noexcept : store_(store) {}
    Kept(SoundStore& store, std::uint64_t frames) noexcept : store_(store), frames_(frames) {}

    [[nodiscard]] rhombel_core::Status add(std::span<const float> left, std::span<const float> right,
                                           std::uint64_t kept) override;
    [[nodiscard]] rhombel_core::Status finish(std::uint64_t kept) override;
    [[nodiscard]] rhombel_core::loudness::LevelStore* held() noexcept override { return &store_; }

    // Whether the store failed: the road's error is then the store's, not the render's.
    [[nodiscard]] bool failed() const noexcept { return failed_; }

private:
    [[nodiscard]] rhombel_core::Status noted(rhombel_core::Status s) noexcept;

    SoundStore& store_;
    std::optional<std::uint64_t> frames_;
    std::uint64_t appended_ = 0;
    bool failed_ = false;
};

}  // namespace rhombel::render
