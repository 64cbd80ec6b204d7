/*
 * Stands in for an audio device by asking for stereo blocks at the pace a device would and
 * discarding them.
 */
#include "rhombel/player/silent_out.hpp"

#include <array>
#include <chrono>
#include <thread>
#include <utility>

#include "rhombel/sys/linux/thread_priority.hpp"
#include "rhombel/threads/guard.hpp"

namespace rhombel::player {
namespace {

// Pulls 480 frames at a time on an absolute schedule until stopped.
void pace(const std::atomic<bool>& stop, Pull& pull, double rate) {
    pull.stats->output_priority.store(sys::linux::raise_time_critical(), std::memory_order_relaxed);
    constexpr std::size_t FRAMES = 480;
    std::array<float, 2 * FRAMES> buffer{};
    const auto t0 = std::chrono::steady_clock::now();
    std::uint64_t k = FRAMES;
    while (!stop.load(std::memory_order_acquire)) {
        pull(buffer, 2);
        // Each target is counted from t0, so sleep errors do not add up: at 48000 Hz the pulls are
        // due to end at 10, 20, 30 ms. A late pull skips the sleep and the next ones catch up.
        const auto target = t0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(static_cast<double>(k) / rate));
        if (std::chrono::steady_clock::now() < target) std::this_thread::sleep_until(target);
        k += FRAMES;
    }
}

}  // namespace

std::thread silent_out(std::shared_ptr<std::atomic<bool>> stop, Pull pull, double rate) {
    // The thread owns its copies of stop and pull, so they outlive the caller's.
    return std::thread([stop = std::move(stop), pull = std::move(pull), rate]() mutable {
        guarded("silent output", [&] { pace(*stop, pull, rate); });
    });
}

}  // namespace rhombel::player
