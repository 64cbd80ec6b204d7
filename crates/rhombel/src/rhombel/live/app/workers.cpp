/*
 * Gives each job its own thread and a shared done flag, so that finished threads can be told from
 * running ones and joined without waiting.
 */
#include "rhombel/live/app/workers.hpp"

#include <system_error>
#include <utility>

#include "rhombel_core/result.hpp"

#include "rhombel/threads/guard.hpp"

namespace rhombel::live {

Workers::~Workers() {
    for (Entry& e : threads_)
        if (e.thread.joinable()) e.thread.join();
}

void Workers::start(std::function<void()> job) {
    reap();
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        threads_.push_back(Entry{std::thread([job = std::move(job), done] {
                                     guarded("rhombel worker", job);
                                     // Set after the job has returned, so the join in reap waits
                                     // at most for the thread's own exit; the release pairs with
                                     // the acquire there.
                                     done->store(true, std::memory_order_release);
                                 }),
                                 done});
    } catch (const std::system_error& e) {
        rhombel_core::abort_with(std::string("cannot start a thread: ") + e.what());
    }
}

void Workers::reap() {
    std::erase_if(threads_, [](Entry& e) {
        if (!e.done->load(std::memory_order_acquire)) return false;
        e.thread.join();
        return true;
    });
}

}  // namespace rhombel::live
