#pragma once
// The shared-output keeper: holds the sound server's stream open, and when the device is
// lost (an error from the stream, or no callback for more than a second) keeps the
// player running by pulling 10 ms every 10 ms itself while it tries to reopen every half
// second, each try on a thread of its own so that a sound server slow to answer never
// holds up those pulls. It sends exactly one start report.
#include <atomic>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "rhombel/player/base/pull.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::shared_out {

// A running stream of the audio device library; dropping it stops it and ends its thread.
class Stream {
public:
    virtual ~Stream() = default;
};

// Called on the stream's own thread with a buffer of frames × channels to fill.
using DataCallback = std::function<void(std::span<float> out, std::size_t channels)>;

struct Opened {
    std::unique_ptr<Stream> stream;
    std::string name;  // the device's name, empty when it cannot be read
};

// Opens and starts a stream on the default output at exactly `rate` that hands its
// buffers to `callback` and sets `failed` on a stream error; each call opens a new one.
using OpenShared = std::function<rhombel_core::Result<Opened>(double rate, DataCallback callback,
                                                              std::shared_ptr<std::atomic<bool>> failed)>;

// Starts the keeper thread over `pull` and returns it. `report` gets the device's name
// once the first stream plays, or the first open's error text (then the thread ends).
// The thread ends when `stop` is set, dropping its stream (after waiting for a reopen
// still under way) and waiting until every lost stream it set to close on a thread of its
// own is closed. Allocates; any thread.
[[nodiscard]] std::thread keep(OpenShared open_shared, player::Pull pull,
                               std::promise<rhombel_core::Result<std::string>> report,
                               std::shared_ptr<std::atomic<bool>> stop, double rate);

}  // namespace rhombel::shared_out
