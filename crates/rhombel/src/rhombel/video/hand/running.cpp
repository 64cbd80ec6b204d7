#include "rhombel/video/hand/running.hpp"

#include <pthread.h>

#include <mutex>
#include <vector>

#include "rhombel/osc/arg.hpp"
#include "rhombel/osc/codec.hpp"
#include "rhombel/sys/linux/below_normal.hpp"
#include "rhombel/video/text/chars.hpp"

#include "rhombel/threads/guard.hpp"

namespace rhombel::video::hand {

struct Running::Channel {
    std::mutex lock;
    std::optional<Outcome> result;
    bool sender_gone = false;
};

void reply(const std::optional<sys::linux::SocketAddress>& to, std::string_view state, std::int32_t value,
           std::string_view text) {
    if (!to) {
        return;
    }
    const std::vector<osc::Arg> args = {osc::Arg::Str(std::string(state)), osc::Arg::Int(value),
                                        osc::Arg::Str(std::string(text))};
    sys::linux::send_once(osc::encode("/qv/video", args), *to);
}

std::unique_ptr<Running> Running::start(make::Job job, std::optional<sys::linux::SocketAddress> reply_to) {
    std::unique_ptr<Running> r(new Running());
    r->progress = std::make_shared<make::Progress>();
    r->channel_ = std::make_shared<Channel>();
    r->reply_to = std::move(reply_to);
    try {
        r->thread_.emplace([job = std::move(job), progress = r->progress, channel = r->channel_]() mutable {
            pthread_setname_np(pthread_self(), "video");
            sys::linux::lower_below_normal();
            guarded("video", [&] {
                Outcome outcome = make::make(std::move(job), *progress);
                const std::lock_guard<std::mutex> hold(channel->lock);
                channel->result = std::move(outcome);
            });
            const std::lock_guard<std::mutex> hold(channel->lock);
            channel->sender_gone = true;
        });
    } catch (const std::system_error&) {
        r->channel_->sender_gone = true;  // no thread: the poller finds the channel closed
    }
    reply(r->reply_to, "started", 0, "");
    r->last_news = std::chrono::steady_clock::now();
    return r;
}

std::optional<Outcome> Running::poll() {
    std::optional<Outcome> out;
    {
        const std::lock_guard<std::mutex> hold(channel_->lock);
        if (channel_->result) {
            out = std::move(channel_->result);
            channel_->result.reset();
        } else if (channel_->sender_gone) {
            out = Outcome(rhombel_core::fail_text("The video couldn't be made: its work stopped."));
        }
    }
    if (out) {
        finished = true;
        if (thread_ && thread_->joinable()) {
            thread_->join();
        }
        thread_.reset();
    }
    return out;
}

Running::~Running() {
    if (finished) {
        if (thread_ && thread_->joinable()) {
            thread_->join();
        }
        return;
    }
    progress->cancel.store(1, std::memory_order_relaxed);
    if (thread_ && thread_->joinable()) {
        thread_->join();
    }
    // A video saved before the cancel reached the job is reported as made.
    std::optional<Outcome> outcome;
    {
        const std::lock_guard<std::mutex> hold(channel_->lock);
        outcome = std::move(channel_->result);
    }
    if (outcome && outcome->has_value()) {
        reply(reply_to, "done", 100, text::lossy_text((*outcome)->path.string()));
    } else {
        reply(reply_to, "cancelled", 0, "");
    }
}

}  // namespace rhombel::video::hand
