#include "rhombel/threads/helpers.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "rhombel/threads/guard.hpp"

namespace rhombel {
namespace {

struct Helper {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;  // set as the thread's last step
};

// The process's helpers. Never dropped: helpers still running when the process ends end
// with it, and a helper may start another until then.
class Helpers {
public:
    // Joins the helpers that have ended. With `lock` held.
    void join_ended() {
        std::erase_if(list, [](const Helper& h) { return h.done->load(std::memory_order_acquire); });
    }

    std::mutex lock;
    std::vector<Helper> list;
    int stopping = 0;  // stop_helpers calls under way
};

Helpers& helpers() {
    static Helpers& all = *new Helpers;
    return all;
}

}  // namespace

void start_helper(std::string name, std::function<void(std::stop_token)> work) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The work waits until the helper is on the list, its stop asked for when the helpers
    // are being stopped.
    auto listed = std::make_shared<std::atomic<bool>>(false);
    Helper helper;
    try {
        helper.thread = std::jthread([name, work = std::move(work), done, listed](std::stop_token stop) {
            (void)::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
            listed->wait(false, std::memory_order_acquire);
            guarded(name, [&] { work(std::move(stop)); });
            done->store(true, std::memory_order_release);
        });
    } catch (const std::system_error& e) {
        report_thread_failure(std::string("it could not start: ") + e.what(), name);
        return;
    }
    helper.done = std::move(done);
    Helpers& all = helpers();
    {
        const std::lock_guard held(all.lock);
        all.join_ended();
        if (all.stopping > 0) helper.thread.request_stop();
        all.list.push_back(std::move(helper));
    }
    listed->store(true, std::memory_order_release);
    listed->notify_one();
}

void stop_helpers() {
    Helpers& all = helpers();
    {
        const std::lock_guard held(all.lock);
        ++all.stopping;
    }
    for (;;) {
        std::vector<Helper> taken;
        {
            const std::lock_guard held(all.lock);
            taken.swap(all.list);
            if (taken.empty()) {
                --all.stopping;
                return;
            }
        }
        for (Helper& h : taken) h.thread.request_stop();
        taken.clear();  // joins each
    }
}

std::size_t helpers_running() {
    Helpers& all = helpers();
    const std::lock_guard held(all.lock);
    all.join_ended();
    return all.list.size();
}

bool wait_unless_stopped(const std::stop_token& stop, std::chrono::milliseconds time) {
    std::mutex m;
    std::condition_variable_any woken;
    std::unique_lock held(m);
    woken.wait_for(held, stop, time, [] { return false; });
    return !stop.stop_requested();
}

}  // namespace rhombel
