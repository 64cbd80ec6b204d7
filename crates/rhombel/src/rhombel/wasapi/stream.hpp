#pragma once
// One open exclusive stream as the exclusive-mode thread sees it, whatever device layer
// holds it: the device's name, period and format, and the three calls of the period loop.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace rhombel::wasapi {

class Stream {
public:
    // Dropping a stream stops the device (a failure of that is ignored) and closes it.
    virtual ~Stream() = default;

    // Hands one period of silence to the device and starts it. False when the device
    // refuses (the stream is lost).
    [[nodiscard]] virtual bool start() noexcept = 0;
    // Waits up to `ms` milliseconds until the device has room for one period. False on
    // a time-out or a failure (the stream is lost).
    [[nodiscard]] virtual bool wait(int ms) noexcept = 0;
    // Hands one period (frames × FORMATS[format].block bytes) to the device. False on
    // a failure (the stream is lost).
    [[nodiscard]] virtual bool write(std::span<const std::byte> period) noexcept = 0;

    std::string name;          // the device's friendly name, empty when it cannot be read
    std::string device_id;     // what the volume watcher opens, empty when unknown
    std::uint32_t frames = 0;  // one period, in frames
    std::uint8_t format = 0;   // index into FORMATS
    bool soft_volume = false;  // no hardware volume: the thread applies the endpoint volume
};

}  // namespace rhombel::wasapi
