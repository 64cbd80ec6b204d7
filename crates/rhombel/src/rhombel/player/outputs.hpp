#pragma once
// The device outputs the live player plays through in shared and exclusive mode. The
// programs install the machine's (devices::install) before their first player starts;
// where none are installed, as in the plug-in, which its host always drives, those two
// modes fail with one line and the silent and host modes play as ever.
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "rhombel/player/base/pull.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::player {

// The answer an output thread gives once: its name when it plays, else the first open's error text.
using OutputReport = std::promise<rhombel_core::Result<std::string>>;

struct Outputs {
    // The rate the sound server's default output plays at. Blocks the caller; not real-time.
    std::function<rhombel_core::Result<double>()> shared_rate;
    // The rate the exclusive device will play at, probed. Blocks the caller; not real-time.
    std::function<rhombel_core::Result<double>()> exclusive_rate;
    // Start the output's thread over `pull` at `rate` and return it: `report` is answered
    // once (after an error the thread ends by itself); the thread ends once `stop` is set.
    // The exclusive output calls `late` on its thread for each period woken late.
    std::function<std::thread(OutputReport report, std::shared_ptr<std::atomic<bool>> stop, Pull pull, double rate)>
        start_shared;
    std::function<std::thread(OutputReport report, std::shared_ptr<std::atomic<bool>> stop, Pull pull,
                              std::function<void()> late, std::uint32_t rate)>
        start_exclusive;
};

// Installs the outputs every later Player::start and output_rate use. Call it before the
// first player starts, on the thread that starts players.
void set_outputs(Outputs outputs);
// The installed outputs; members are empty when none were installed.
[[nodiscard]] const Outputs& outputs();

}  // namespace rhombel::player
