#include "rhombel/wasapi/volume.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

namespace rhombel::wasapi {

float gain_for(const VolumeReading& reading, float& good) noexcept {
    if (reading.muted.value_or(false)) return 0.0f;
    if (reading.scalar && !(*reading.scalar > 0.0)) return 0.0f;
    if (reading.db && std::isfinite(*reading.db))
        good = static_cast<float>(std::min(std::pow(10.0, *reading.db / 20.0), 1.0));
    return good;
}

std::thread watch_volume(OpenVolume open, std::string device_id, std::shared_ptr<std::atomic<float>> cell,
                         std::shared_ptr<std::atomic<bool>> stop) {
    return std::thread(
        [open = std::move(open), device_id = std::move(device_id), cell = std::move(cell), stop = std::move(stop)]() {
            auto source = open(device_id);
            if (!source) return;
            float good = 1.0f;
            while (!stop->load(std::memory_order_acquire)) {
                cell->store(gain_for((*source)->read(), good), std::memory_order_relaxed);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
        });
}

}  // namespace rhombel::wasapi
