/*
 * Plays one of several clips in a loop followed by a silent gap, and crossfades when the listener
 * switches, jumps, pauses or resumes. Other threads store wishes in shared cells; process reads
 * them at the start of a block and, unless a fade is still running, turns them into a new place
 * plus a fade from the old one. The sample loop then mixes the two sides, and the place reached is
 * published for the control's holders. make gives the engine and the returned control the same
 * cells.
 */
#include "rhombel/clips/clip_engine.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rhombel::clips {

namespace {
constexpr auto RELAXED = std::memory_order_relaxed;

std::uint64_t saturating_frames(double v) noexcept {
    // Written as a negation so that NaN ends up here too, along with zero and negative values.
    if (!(v > 0.0)) return 0;
    // As a double this limit is 2^64, so what passes below it fits the cast.
    if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}
}  // namespace

std::pair<std::unique_ptr<rhombel_core::stream::Engine>, ClipControl> ClipEngine::make(std::vector<Clip> clips,
                                                                                       double rate) {
    ClipControl control;
    control.selected = std::make_shared<std::atomic<std::uint64_t>>(0);
    control.paused = std::make_shared<std::atomic<bool>>(false);
    control.origin = std::make_shared<std::atomic<std::uint64_t>>(NONE);
    control.seek = std::make_shared<std::atomic<std::uint64_t>>(NONE);
    control.position = std::make_shared<std::atomic<std::uint64_t>>(0);
    control.gap = saturating_frames(rate * 0.5);
    if (!clips.empty()) {
        control.len = clips.front().left.size();
        // The shortest clip sets the length, so one frame number is valid in every version and a
        // switch can keep its place.
        for (const auto& c : clips) control.len = std::min<std::uint64_t>(control.len, c.left.size());
    }
    std::unique_ptr<ClipEngine> engine(new ClipEngine());
    engine->clips_ = std::move(clips);
    // Copies the shared pointers, not the cells, so the engine keeps the cells alive even after
    // the caller drops its control.
    engine->cells_ = control;
    engine->len_ = control.len;
    engine->gap_ = control.gap;
    return {std::move(engine), std::move(control)};
}

bool ClipEngine::idle() const noexcept { return cells_.paused->load(RELAXED) && fade_ == 0; }

void ClipEngine::process(std::span<float> left, std::span<float> right) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    if (clips_.empty()) {
        std::fill_n(left.begin(), n, 0.0f);
        std::fill_n(right.begin(), n, 0.0f);
        return;
    }
    const std::uint64_t last = len_ == 0 ? 0 : len_ - 1;
    // Changes are taken only between fades, so that no fade is ever cut short.
    const bool paused = fade_ == 0 ? cells_.paused->load(RELAXED) : holding_;
    if (fade_ == 0) {
        if (paused && !holding_ && !played_) {
            // Nothing has been heard yet: there is nothing to fade out.
        } else if (paused && !holding_) {
            // Pause: what plays fades out while the place is held.
            fade_version_ = version_;
            fade_pos_ = pos_;
            fade_silent_ = false;
            fade_ = FADE;
        } else if (!paused) {
            // Tested with played_ so that an engine paused from the start begins at full level
            // instead of fading in.
            const bool resuming = holding_ && played_;
            const std::size_t heard_version = version_;
            const std::uint64_t heard_pos = pos_;
            bool moved = false;
            const std::uint64_t wanted = cells_.selected->load(RELAXED);
            // A version number past the end picks the last clip.
            const std::size_t sel = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, clips_.size() - 1));
            if (sel != version_) {
                const std::uint64_t origin = cells_.origin->load(RELAXED);
                const std::uint64_t target = origin != NONE ? origin : pos_;
                version_ = sel;
                // The clamp matters in the gap: with 1000 frames of sound, a switch at frame 5000
                // lands on 999.
                pos_ = std::min(target, last);
                moved = true;
            }
            // Takes and clears the request in one step, so a jump is made once. It is reached only
            // while playing, so a jump asked for during a pause waits for the resume. Coming after
            // the switch, it overrides the origin.
            const std::uint64_t request = cells_.seek->exchange(NONE, RELAXED);
            if (request != NONE) {
                pos_ = std::min(request, last);
                moved = true;
            }
            // A resume wins over a move: silence was heard last, so the new place fades in from
            // silence.
            if (resuming) {
                fade_silent_ = true;
                fade_ = FADE;
            } else if (moved) {
                // One fade from what was heard, also when a switch and a jump meet.
                fade_version_ = heard_version;
                fade_pos_ = heard_pos;
                fade_silent_ = false;
                fade_ = FADE;
            }
        }
    }
    holding_ = paused;
    // Once the fade-out is over a paused block leaves here without touching pos_, which holds the
    // place.
    if (paused && fade_ == 0) {
        std::fill_n(left.begin(), n, 0.0f);
        std::fill_n(right.begin(), n, 0.0f);
        return;
    }
    const Clip& clip = clips_[version_];
    const Clip& old = clips_[fade_version_];
    const std::uint64_t period = cycle();
    for (std::size_t k = 0; k < n; ++k) {
        float l = paused ? 0.0f : at(clip.left, pos_);
        float r = paused ? 0.0f : at(clip.right, pos_);
        if (fade_ > 0) {
            // g falls from 480/480 to 1/480, so the first frame is wholly the old sound and frame
            // 240 is half of each.
            const float g = static_cast<float>(fade_) / static_cast<float>(FADE);
            float ol = 0.0f, or_ = 0.0f;
            if (!fade_silent_) {
                ol = at(old.left, fade_pos_) * g;
                or_ = at(old.right, fade_pos_) * g;
            }
            l = l * (1.0f - g) + ol;
            r = r * (1.0f - g) + or_;
            --fade_;
            // The outgoing side keeps moving even in a pause, while pos_ stands still; a resume
            // therefore starts at the frame where the pause took hold.
            fade_pos_ = (fade_pos_ + 1) % period;
        }
        left[k] = l;
        right[k] = r;
        if (!paused) pos_ = pos_ + 1 >= period ? 0 : pos_ + 1;
    }
    if (!paused) {
        played_ = true;
        cells_.position->store(pos_, RELAXED);
    }
}

}  // namespace rhombel::clips
