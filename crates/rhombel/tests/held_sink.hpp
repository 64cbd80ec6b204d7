#pragma once
// The offline road into memory, for the tests that set a program's output beside the
// render it was made from: a sink that holds every frame handed to it, and keeps what
// the road tells it to keep as a level store, in blocks, for the band level.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "rhombel/render/offline.hpp"
#include "rhombel_core/loudness/levelled.hpp"
#include "rhombel_core/render/rendered.hpp"
#include "rhombel_core/result.hpp"

namespace test_support {

class HeldSink final : public rhombel::render::Sink, public rhombel_core::loudness::LevelStore {
public:
    // Every frame the road handed on, the trim's cut included.
    std::vector<float> left, right;
    // Whether finish was called, and the frames it kept.
    bool finished = false;
    std::uint64_t kept = 0;

    rhombel_core::Status add(std::span<const float> l, std::span<const float> r, std::uint64_t) override {
        const std::size_t n = std::min(l.size(), r.size());
        left.insert(left.end(), l.begin(), l.begin() + static_cast<std::ptrdiff_t>(n));
        right.insert(right.end(), r.begin(), r.begin() + static_cast<std::ptrdiff_t>(n));
        return {};
    }
    rhombel_core::Status finish(std::uint64_t frames) override {
        finished = true;
        kept = std::min<std::uint64_t>(frames, left.size());
        for (auto& track : tracks_) {
            track[0].assign(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(kept));
            track[1].assign(right.begin(), right.begin() + static_cast<std::ptrdiff_t>(kept));
        }
        return {};
    }
    rhombel_core::loudness::LevelStore* held() noexcept override { return this; }

    // The kept sound as it stands (after the band level when there was one).
    [[nodiscard]] const std::vector<float>& sound(int channel) const {
        return tracks_[0][static_cast<std::size_t>(channel)];
    }

    [[nodiscard]] std::size_t frames() const override { return static_cast<std::size_t>(kept); }
    [[nodiscard]] std::size_t block_frames() const override { return BLOCK; }
    rhombel_core::Status read(Track track, int channel, std::size_t block, std::span<float> x) override {
        const auto& from = tracks_[static_cast<std::size_t>(track)][static_cast<std::size_t>(channel)];
        std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(block * BLOCK), x.size(), x.begin());
        return {};
    }
    rhombel_core::Status write(Track track, int channel, std::size_t block, std::span<const float> x) override {
        auto& to = tracks_[static_cast<std::size_t>(track)][static_cast<std::size_t>(channel)];
        std::copy(x.begin(), x.end(), to.begin() + static_cast<std::ptrdiff_t>(block * BLOCK));
        return {};
    }

private:
    static constexpr std::size_t BLOCK = 4096;
    std::array<std::array<std::vector<float>, 2>, 2> tracks_;  // Sound, Pass; left, right
};

// A render held whole: the kept sound with package's figures, and the sink with every
// frame handed on.
struct HeldRender {
    rhombel_core::render::Rendered sound;
    rhombel::render::HandedSound handed;
    HeldSink sink;
};

// The song through the offline road into a HeldSink. The road's error as it is.
inline rhombel_core::Result<HeldRender> render_held(const rhombel::render::Song& song,
                                                    const rhombel::render::MakeEngine& make,
                                                    const rhombel::render::Offline& options) {
    HeldRender out;
    auto handed = rhombel::render::offline_into(song, make, options, out.sink);
    if (!handed) return std::unexpected(handed.error());
    out.handed = *handed;
    out.sound.left = out.sink.sound(0);
    out.sound.right = out.sink.sound(1);
    out.sound.notes = handed->notes;
    out.sound.seconds = handed->seconds;
    out.sound.peak_db = handed->peak_db;
    out.sound.rate = handed->rate;
    return out;
}

}  // namespace test_support
