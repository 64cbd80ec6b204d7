#pragma once
// The handle of the shared-output keeper: dropping it stops the keeper, which drops
// its stream.
#include <atomic>
#include <memory>
#include <thread>
#include <utility>

#include "rhombel/threads/owned.hpp"

namespace rhombel::shared_out {

class SharedOut {
public:
    SharedOut(std::shared_ptr<std::atomic<bool>> stop_flag, std::thread keeper_thread)
        : keeper(std::move(stop_flag), std::move(keeper_thread)) {}

    // Dropping it sets the stop flag and waits for the keeper.
    OwnedThread keeper;
};

}  // namespace rhombel::shared_out
