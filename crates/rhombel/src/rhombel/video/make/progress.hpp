#pragma once
// The one record a running video job shares with its owner: how far it has got, its
// estimate of the time left, and the owner's request to stop.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace rhombel::video::make {

struct Progress {
    // When the job started; never written after the record is made.
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    // Share done, 0..1000: the audio track 0..250, the frames 250..1000, 1000 when saved.
    // Written by the job only.
    std::atomic<std::uint32_t> permille{0};
    // Estimate of the seconds to go; NO_ESTIMATE until the job has one. Job only.
    std::atomic<std::uint32_t> seconds_left{NO_ESTIMATE};
    // 1 asks the job to stop. Written by the owner only.
    std::atomic<std::uint8_t> cancel{0};

    static constexpr std::uint32_t NO_ESTIMATE = 0xFFFFFFFFu;

    [[nodiscard]] bool cancelled() const noexcept { return cancel.load(std::memory_order_relaxed) != 0; }
};

// The job's text when the owner asked it to stop.
inline constexpr const char* CANCELLED = "The video was cancelled. Nothing was saved.";

}  // namespace rhombel::video::make
