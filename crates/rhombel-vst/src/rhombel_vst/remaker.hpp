#pragma once
// A start over of the sound kept ready for the host's reset (setProcessing(false), or
// setActive(false) then true, or blocks processed offline after realtime ones): the layers
// the application plays, built anew on a thread of the plug-in's own whenever they change
// and after each start over is taken, so that the audio thread only swaps it in and the
// instance plays on as a new one would.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "rhombel/live/slots/fresh_layers.hpp"
#include "rhombel/player/renderer.hpp"

namespace rhombel_vst {

// What the remaker leaves and the audio thread takes. The audio thread only tries the
// lock; the others hold it only to put a start over in or take one out.
struct Spare {
    std::mutex mutex;
    std::unique_ptr<rhombel::player::Fresh> fresh;  // ready for the sound numbered `sound`
    std::unique_ptr<rhombel::player::Fresh> spent;  // what played before the last start over
    std::uint64_t sound = 0;
    // Counts the asks for a new start over; the remaker sleeps while it has built the last.
    std::atomic<std::uint64_t> asked{0};

    // Another start over of the same layers, once one was taken. No lock, no allocation:
    // the audio thread.
    void ask() noexcept {
        asked.fetch_add(1, std::memory_order_release);
        asked.notify_one();
    }
};

class Remaker {
public:
    explicit Remaker(std::shared_ptr<Spare> spare);
    Remaker(const Remaker&) = delete;
    Remaker& operator=(const Remaker&) = delete;
    // Stops the thread, after the build under way if any.
    ~Remaker();

    // The layers the sound numbered `sound` plays now. When they differ from the last
    // ones, the start over kept is dropped at once and one of these is built: here before
    // the call returns with `now` (blocks for the build), else on the remaker's thread.
    // Main thread.
    void want(const rhombel::live::FreshLayers& layers, std::uint64_t sound, bool now);

private:
    void run(const std::stop_token& stop);
    // Puts a start over built for the ask numbered `ask` in, unless a later ask came.
    void put(std::unique_ptr<rhombel::player::Fresh> fresh, std::uint64_t ask, std::uint64_t sound);

    std::shared_ptr<Spare> spare_;
    std::mutex mutex_;  // wanted_ and sound_
    std::optional<rhombel::live::FreshLayers> wanted_;
    std::uint64_t sound_ = 0;
    std::atomic<std::uint64_t> answered_{0};  // the ask last built by want itself
    std::jthread thread_;
};

}  // namespace rhombel_vst
