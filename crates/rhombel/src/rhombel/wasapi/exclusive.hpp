#pragma once
// Exclusive-mode output: a thread of its own holds a device alone, fills one period at a
// time from the audio ring through the player's pull, converts to the device's format
// with the endpoint volume where the device has no volume of its own, counts late
// periods, and keeps the player running while the device is gone, reopening it every
// half second.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "rhombel/player/base/pull.hpp"
#include "rhombel/wasapi/stream.hpp"
#include "rhombel/wasapi/volume.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::wasapi {

// The device layer the thread works through: opening a stream at a rate (the first open's
// error text is the start report), the mixer for the volume watcher, the clock it times
// periods by, and the priority change it asks for (its outcome as sys::linux::raise_realtime
// gives it, noted in the player's statistics). Tests put their own in place.
struct Device {
    std::function<rhombel_core::Result<std::unique_ptr<Stream>>(std::uint32_t rate)> open;
    OpenVolume open_volume;
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    std::function<int()> raise_priority = [] { return 0; };
};

// The platform's device layer: the ALSA device chosen for exclusive output.
[[nodiscard]] Device system_device();

// The output name of a running stream: "{name} (exclusive: {ms} ms at a time, {format})".
[[nodiscard]] std::string output_name(const Stream& stream, std::uint32_t rate);

// Starts the exclusive-mode thread over `pull` and returns it. `report` gets the output
// name once the first stream runs, or the first open's error text (then the thread
// ends). `late` is called on the thread for each period woken more than two periods after
// the one before (from the 21st period of a stream on). The thread ends once `stop` is
// set. Allocates; any thread.
[[nodiscard]] std::thread start(std::promise<rhombel_core::Result<std::string>> report,
                                std::shared_ptr<std::atomic<bool>> stop, player::Pull pull, std::function<void()> late,
                                std::uint32_t rate, Device device);

}  // namespace rhombel::wasapi
