#pragma once
// The handle of the shared-output keeper: dropping it stops the keeper, which drops
// its stream.
#include <atomic>
#include <memory>
#include <thread>

namespace rhombel::shared_out {

class SharedOut {
public:
    SharedOut(std::shared_ptr<std::atomic<bool>> stop_flag, std::thread keeper_thread)
        : stop(std::move(stop_flag)), keeper(std::move(keeper_thread)) {}
    SharedOut(const SharedOut&) = delete;
    SharedOut& operator=(const SharedOut&) = delete;
    // Sets `stop` and waits for the keeper.
    ~SharedOut() {
        stop->store(true, std::memory_order_release);
        if (keeper.joinable()) keeper.join();
    }

    std::shared_ptr<std::atomic<bool>> stop;
    std::thread keeper;
};

}  // namespace rhombel::shared_out
