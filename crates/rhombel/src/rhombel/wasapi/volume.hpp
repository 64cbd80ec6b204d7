#pragma once
// The endpoint-volume watcher: reads the device's mixer every 30 ms and keeps a gain
// cell that the exclusive-mode thread applies when the device has no hardware volume.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "rhombel_core/result.hpp"

namespace rhombel::wasapi {

// One reading of a mixer; a value that could not be read is empty.
struct VolumeReading {
    std::optional<bool> muted;
    std::optional<double> scalar;  // 0 … 1
    std::optional<double> db;
};

// A device's mixer as the watcher reads it. Used on the watcher's thread only.
class VolumeSource {
public:
    virtual ~VolumeSource() = default;
    [[nodiscard]] virtual VolumeReading read() = 0;
};

// Opens the mixer of the device with the given id, or says why it cannot.
using OpenVolume = std::function<rhombel_core::Result<std::unique_ptr<VolumeSource>>(const std::string& device_id)>;

// The gain for one reading: 0 while muted or at a scalar of 0 or less; else the dB
// level as a gain capped at 1 when it could be read (which becomes the new `good`);
// else `good`, the last gain read from a dB level (1.0 until there is one), so that a
// mixer without a dB scale never silences the output.
[[nodiscard]] float gain_for(const VolumeReading& reading, float& good) noexcept;

// Starts the watcher thread, which the caller joins after setting `stop`: it opens the
// device's mixer and, every 30 ms until `stop`, stores gain_for of a reading in `cell`.
// A mixer that cannot be opened ends the watcher and the cell keeps its value.
[[nodiscard]] std::thread watch_volume(OpenVolume open, std::string device_id, std::shared_ptr<std::atomic<float>> cell,
                                       std::shared_ptr<std::atomic<bool>> stop);

}  // namespace rhombel::wasapi
