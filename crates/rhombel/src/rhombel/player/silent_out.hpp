#pragma once
// Silent output: a thread that pulls 480 frames at a time on an absolute schedule and
// throws them away, so the player runs in real time with nothing heard.
#include <atomic>
#include <memory>
#include <thread>

#include "rhombel/player/base/pull.hpp"

namespace rhombel::player {

// Starts the silent output thread, which ends once `stop` is set; the caller joins it.
// Allocates; the caller's thread.
[[nodiscard]] std::thread silent_out(std::shared_ptr<std::atomic<bool>> stop, Pull pull, double rate);

}  // namespace rhombel::player
