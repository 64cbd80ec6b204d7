#pragma once
// A video job running on its own thread, and the news it sends to an asker outside the
// window ("/qv/video" messages).
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "rhombel/video/hand/answer.hpp"
#include "rhombel/video/make/make.hpp"
#include "rhombel/video/make/progress.hpp"

namespace rhombel::video::hand {

// The job's one result.
using Outcome = rhombel_core::Result<make::Made>;

// The handle of a running job. Owned by the window's thread (or whoever started it).
class Running {
public:
    // Starts `make` on a thread named "video" at below-normal priority with a fresh
    // progress record, tells `answer` "started" (0, "") (also when the thread could not
    // start), keeps it to the job's end and returns at once.
    [[nodiscard]] static std::unique_ptr<Running> start(make::Job job, Answer answer);

    // Unless finished: sets cancel, waits for the thread (until it next tests cancel) and
    // ends the answer: "done" (100, the path) when the video was saved before the cancel
    // reached it, else "cancelled" (0, "").
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    // One look at the result without waiting: nothing while the job runs; its result once
    // it has one; "The video couldn't be made: its work stopped." when the thread ended
    // without one. A result ends the job: the thread is joined, `finished` set and the
    // answer ended: "done" (100, the path), "cancelled" (0, "") for the cancel's message,
    // else "failed" (0, the message).
    [[nodiscard]] std::optional<Outcome> poll();

    std::shared_ptr<make::Progress> progress;
    std::chrono::steady_clock::time_point last_news;
    Answer answer;
    bool finished = false;

private:
    struct Channel;
    Running() = default;
    std::shared_ptr<Channel> channel_;
    std::optional<std::thread> thread_;
};

}  // namespace rhombel::video::hand
