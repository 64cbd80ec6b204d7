#pragma once
// The player's output modes and the delay rules that depend on them.
#include <cstdint>

namespace rhombel::player {

// The output mode a caller asks Player::start for. Any other value plays silently.
inline constexpr std::uint32_t SHARED = 0;     // through the desktop's sound server
inline constexpr std::uint32_t EXCLUSIVE = 1;  // a hardware device held alone
inline constexpr std::uint32_t SILENT = 2;     // paced by the clock, nothing heard
inline constexpr std::uint32_t HOST = 3;       // rendered by a plug-in host's calls

// Requested delays below this (seconds) let engines that can render in pieces do so.
inline constexpr double PIECES_BELOW = 0.06;
// The smallest delay in seconds a mode plays with: in pieces mode per mode, else 0.045 s.
[[nodiscard]] constexpr double delay_floor(std::uint32_t mode, bool pieces) noexcept {
    if (!pieces) return 0.045;
    if (mode == HOST) return 0.0;
    if (mode == EXCLUSIVE) return 0.015;
    return 0.020;
}

// Frames rendered per block: 128 in pieces mode, else 1024.
[[nodiscard]] constexpr std::uint64_t block_frames(bool pieces) noexcept { return pieces ? 128 : 1024; }

// floor(seconds × rate) as frames, 0 for negative or NaN, saturating at the largest value.
[[nodiscard]] std::uint64_t frames_floor(double seconds, double rate) noexcept;
// seconds × rate rounded to the nearest frame, halves away from zero, saturating.
[[nodiscard]] std::uint64_t frames_nearest(double seconds, double rate) noexcept;

// The render-ahead target for a device whose largest pull is `device` frames: above 10 ms
// it gets its whole block plus the mode floor's excess over 10 ms (0.020 s in pieces mode,
// else 0.045 s), never less than the delay and never more than 8192 frames beyond it;
// otherwise the delay.
[[nodiscard]] std::uint64_t render_ahead(std::uint64_t device, double rate, bool pieces,
                                         std::uint64_t delay_frames) noexcept;

}  // namespace rhombel::player
