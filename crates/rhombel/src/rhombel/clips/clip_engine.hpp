#pragma once
// The sound source of the compare tool: the versions of one piece as clips, one heard at
// a time in a loop with a pause before each restart, steered from other threads through
// a few shared atomic cells.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "rhombel_core/stream/engine.hpp"

namespace rhombel::clips {

// The value a cell holds for "none": every bit set.
inline constexpr std::uint64_t NONE = ~std::uint64_t{0};
// Frames over which every switch, jump, pause and resume crossfades.
inline constexpr std::uint64_t FADE = 480;

// One version's sound at the output rate; both channels have the same length.
struct Clip {
    std::vector<float> left;
    std::vector<float> right;
};

// A holder's handle on a clip engine: the shared cells plus the lengths needed to read
// `position`. Copies share the cells. Any thread may load and store the cells (relaxed
// ordering: nothing else is published through them); the engine reads each at most once
// per block, so a change takes effect at the start of the next block.
struct ClipControl {
    std::shared_ptr<std::atomic<std::uint64_t>> selected;  // version the listener wants heard
    std::shared_ptr<std::atomic<bool>> paused;             // silence, holding the place
    std::shared_ptr<std::atomic<std::uint64_t>> origin;    // where switches land, or NONE
    std::shared_ptr<std::atomic<std::uint64_t>> seek;      // a one-shot jump request, or NONE
    std::shared_ptr<std::atomic<std::uint64_t>> position;  // next frame after the last block
    std::uint64_t len = 0;                                 // shortest clip, frames
    std::uint64_t gap = 0;                                 // silence before each restart, frames
};

class ClipEngine final : public rhombel_core::stream::Engine {
public:
    // Builds the engine over `clips` (moved in) for output rate `rate` (Hz) and its
    // control: `len` is the shortest clip, `gap` half a second (rate × 0.5, truncated,
    // saturating, 0 when negative). Cells start at version 0, playing, no origin, no
    // seek, position 0. Caller's thread; allocates.
    [[nodiscard]] static std::pair<std::unique_ptr<rhombel_core::stream::Engine>, ClipControl> make(
        std::vector<Clip> clips, double rate);

    // Playback only: events are ignored.
    void event(std::size_t, rhombel_core::midi::EventKind) noexcept override {}
    // One block into left and right (same length). Render thread: no allocation, no lock.
    // A version switch plays from the origin when one is set, else from the same frame;
    // a jump plays from the requested frame (at most len − 1); each fades from what was
    // heard over FADE frames. A pause fades out over FADE frames and then renders
    // silence, holding the place; resuming fades in. A change that arrives while a fade
    // runs waits for its end (with whole blocks every fade ends within its block).
    void process(std::span<float> left, std::span<float> right) noexcept override;
    // True once a pause has faded out.
    bool idle() const noexcept override;
    std::size_t active_voices() const noexcept override { return 0; }

private:
    ClipEngine() = default;
    // The sample of clip `v` at frame `p`, 0 in the gap.
    [[nodiscard]] float at(const std::vector<float>& channel, std::uint64_t p) const noexcept {
        return p < len_ ? channel[p] : 0.0f;
    }
    [[nodiscard]] std::uint64_t cycle() const noexcept { return len_ + gap_ == 0 ? 1 : len_ + gap_; }

    std::vector<Clip> clips_;
    ClipControl cells_;
    std::uint64_t len_ = 0;
    std::uint64_t gap_ = 0;
    std::size_t version_ = 0;
    std::uint64_t pos_ = 0;
    std::uint64_t fade_ = 0;
    std::size_t fade_version_ = 0;
    std::uint64_t fade_pos_ = 0;
    bool fade_silent_ = false;  // the outgoing side is silence (a resume)
    bool holding_ = false;      // paused as of the last block
    bool played_ = false;       // some block has played
};

}  // namespace rhombel::clips
