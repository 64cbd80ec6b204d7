/*
 * Runs one video job on a worker thread and brings its result back to the owner. The worker writes
 * into a mutex-guarded channel shared by both sides; poll or the destructor takes the result out,
 * joins the thread and sends the closing news. The worker itself never touches the answer, so
 * "started" goes out before any ending.
 */
#include "rhombel/video/hand/running.hpp"

#include <pthread.h>

#include <mutex>
#include <vector>

#include "rhombel/sys/linux/below_normal.hpp"
#include "rhombel/video/text/chars.hpp"

#include "rhombel/threads/guard.hpp"

namespace rhombel::video::hand {

struct Running::Channel {
    std::mutex lock;
    std::optional<Outcome> result;
    bool sender_gone = false;
};

namespace {

// The news that ends a job with its result.
void end_with(Answer& answer, const Outcome& outcome) {
    // A cancel arrives as an error too, and only its exact message tells it from a failure.
    if (outcome) {
        answer.end("done", 100, text::lossy_text(outcome->path.string()));
    } else if (outcome.error() == make::CANCELLED) {
        answer.end("cancelled", 0, "");
    } else {
        answer.end("failed", 0, outcome.error());
    }
}

}  // namespace

std::unique_ptr<Running> Running::start(make::Job job, Answer answer) {
    std::unique_ptr<Running> r(new Running());
    r->progress = std::make_shared<make::Progress>();
    r->channel_ = std::make_shared<Channel>();
    r->answer = std::move(answer);
    try {
        // The closure holds its own shares of the progress and the channel, so the worker needs
        // nothing from the Running object.
        r->thread_.emplace([job = std::move(job), progress = r->progress, channel = r->channel_]() mutable {
            pthread_setname_np(pthread_self(), "video");
            sys::linux::lower_below_normal();
            guarded("video", [&] {
                Outcome outcome = make::make(std::move(job), *progress);
                const std::lock_guard<std::mutex> hold(channel->lock);
                channel->result = std::move(outcome);
            });
            // The result is stored before this flag is set, so a reader that finds the flag
            // without a result knows none will come.
            const std::lock_guard<std::mutex> hold(channel->lock);
            channel->sender_gone = true;
        });
    } catch (const std::system_error&) {
        r->channel_->sender_gone = true;  // no thread: the poller finds the channel closed
    }
    r->answer.tell("started", 0, "");
    r->last_news = std::chrono::steady_clock::now();
    return r;
}

std::optional<Outcome> Running::poll() {
    std::optional<Outcome> out;
    {
        // The lock covers only this look: the worker still needs it to set sender_gone, so joining
        // below with it held could deadlock.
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
        end_with(answer, *out);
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
    // Relaxed order is enough for a bare stop flag; the join below makes the worker's writes
    // visible.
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
        end_with(answer, *outcome);
    } else {
        answer.end("cancelled", 0, "");
    }
}

}  // namespace rhombel::video::hand
