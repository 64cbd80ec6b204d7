#include "rhombel/wasapi/exclusive.hpp"

#include <cmath>
#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "rhombel/threads/owned.hpp"
#include "rhombel/wasapi/format.hpp"

namespace rhombel::wasapi {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What the period loop ended with.
enum class Left { Stopped, Lost };

// Plays one opened stream until `stop` is set or the stream is lost.
Left play(Stream& stream, const std::atomic<bool>& stop, player::Pull& pull, const std::function<void()>& late,
          std::uint32_t rate, const Device& device, Dither& dither, std::vector<float>& samples,
          std::vector<std::byte>& bytes) {
    const std::size_t frames = stream.frames;
    samples.assign(2 * frames, 0.0f);
    bytes.assign(frames * FORMATS[stream.format].block, std::byte{0});
    auto cell = std::make_shared<std::atomic<float>>(1.0f);
    auto watcher_stop = std::make_shared<std::atomic<bool>>(false);
    // The gain starts at unity, so a watcher that never reads a level leaves the sound on.
    // It is stopped and joined whichever way the loop ends.
    OwnedThread watcher;
    if (stream.soft_volume && device.open_volume)
        watcher = OwnedThread(watcher_stop, watch_volume(device.open_volume, stream.device_id, cell, watcher_stop));

    float previous = cell->load(std::memory_order_relaxed);
    const auto period = std::chrono::duration<double>(static_cast<double>(frames) / rate);
    if (!stream.start()) return Left::Lost;
    auto last_wake = device.now();
    std::uint64_t periods = 0;
    while (!stop.load(std::memory_order_acquire)) {
        if (!stream.wait(500)) return Left::Lost;
        const auto now = device.now();
        if (periods > 20 && now - last_wake > 2 * period) late();
        pull(samples, 2);
        const float target = cell->load(std::memory_order_relaxed);
        convert(samples, stream.format, previous, target, dither, bytes);
        if (!stream.write(bytes)) return Left::Lost;
        last_wake = now;
        ++periods;
        previous = target;
    }
    return Left::Stopped;
}

// The output thread's body; std::thread keeps the arguments for as long as it runs.
void run(std::promise<rhombel_core::Result<std::string>> report, const std::shared_ptr<std::atomic<bool>>& stop,
         player::Pull pull, const std::function<void()>& late, std::uint32_t rate, const Device& device) {
    auto first = device.open(rate);
    if (!first) {
        report.set_value(std::unexpected(first.error()));
        return;
    }
    std::unique_ptr<Stream> stream = std::move(*first);
    report.set_value(output_name(*stream, rate));
    pull.stats->output_priority.store(device.raise_priority(), std::memory_order_relaxed);
    Dither dither;
    std::vector<float> samples;
    std::vector<std::byte> bytes;
    auto last_try = device.now();
    while (!stop->load(std::memory_order_acquire)) {
        if (stream) {
            const Left left = play(*stream, *stop, pull, late, rate, device, dither, samples, bytes);
            stream.reset();
            last_try = device.now();
            if (left == Left::Stopped) break;
            continue;
        }
        // The device is gone: 10 ms of sound every 10 ms keeps the render thread and the
        // sample clock going, and the device is tried again every half second.
        samples.assign(static_cast<std::size_t>(rate / 50) & ~std::size_t{1}, 0.0f);
        pull(samples, 2);
        std::this_thread::sleep_for(10ms);
        if (device.now() - last_try > 500ms) {
            if (auto again = device.open(rate)) stream = std::move(*again);
            last_try = device.now();
        }
    }
}

}  // namespace

std::string output_name(const Stream& stream, std::uint32_t rate) {
    const double ms = rate > 0 ? static_cast<double>(stream.frames) * 1000.0 / rate : 0.0;
    return fmt::format("{} (exclusive: {:.0f} ms at a time, {})", stream.name, ms, FORMATS[stream.format].name);
}

std::thread start(std::promise<rhombel_core::Result<std::string>> report, std::shared_ptr<std::atomic<bool>> stop,
                  player::Pull pull, std::function<void()> late, std::uint32_t rate, Device device) {
    return std::thread(run, std::move(report), std::move(stop), std::move(pull), std::move(late), rate,
                       std::move(device));
}

}  // namespace rhombel::wasapi
