/*
 * Finds a vivid colour in a picture and sends it to the asker, away from the listener's thread.
 * submit() queues a request or answers "busy" at once; a pool thread in run() takes it, calls the
 * finder and sends what colour_answer() makes of the result. One mutex guards the jobs, the drop
 * count and the stop flag, and it is not held while a colour is sought or an answer sent.
 */
#include "rhombel/osc/picture_colour.hpp"

#include <pthread.h>

#include <fmt/format.h>

#include "rhombel/osc/codec.hpp"
#include "rhombel/video/backdrop/paths.hpp"
#include "rhombel/video/backdrop/small_picture.hpp"
#include "rhombel/video/palette/palette.hpp"

#include "rhombel/threads/guard.hpp"

namespace rhombel::osc {

ColourFinder vivid_colour_finder() {
    return [](const std::string& path) -> rhombel_core::Result<Colour> {
        // Must stay first: a path that allowed() turns down never reaches small_picture().
        if (auto ok = video::backdrop::allowed(path); !ok) return std::unexpected(ok.error());
        auto small = video::backdrop::small_picture(path);
        if (!small) return std::unexpected(small.error());
        const auto c = video::palette::vivid(small->rgb);
        return Colour{c.r, c.g, c.b};
    };
}

std::pair<std::string, std::string> colour_answer(const rhombel_core::Result<Colour>& found) {
    if (!found) return {"failed", found.error()};
    // Two upper-case hex digits for each part: 255, 128, 0 gives #FF8000.
    return {"color", fmt::format("#{:02X}{:02X}{:02X}", found->red, found->green, found->blue)};
}

namespace {

void send_picture_answer(const std::string& state, const std::string& text, const sys::linux::SocketAddress& to) {
    sys::linux::send_once(encode("/qv/picture_color", std::vector<Arg>{Arg::Str(state), Arg::Str(text)}), to);
}

}  // namespace

PicturePool::PicturePool(ColourFinder finder, std::size_t threads, std::size_t capacity, std::string busy)
    : finder_(std::move(finder)), capacity_(capacity), busy_(std::move(busy)) {
    // Started in the constructor's body, when the members that run() uses are already initialised.
    for (std::size_t i = 0; i < threads; ++i)
        threads_.emplace_back([this] { guarded("picture colour", [this] { run(); }); });
}

PicturePool::~PicturePool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Jobs still waiting are dropped unanswered; one already taken is finished first, since
        // the join waits for it.
        jobs_.clear();
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

bool PicturePool::submit(std::vector<Arg> args, const sys::linux::SocketAddress& from) {
    bool full = false;
    {
        std::lock_guard lock(mutex_);
        full = jobs_.size() >= capacity_;
        if (full)
            ++dropped_;
        else
            jobs_.push_back({std::move(args), from});
    }
    if (full) {
        // Sent after the lock is released, so the pool threads can go on taking jobs meanwhile.
        send_picture_answer("busy", busy_, from);
        return false;
    }
    wake_.notify_one();
    return true;
}

std::uint64_t PicturePool::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

void PicturePool::run() {
    ::pthread_setname_np(::pthread_self(), "picture colour");
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            // Tested before the queue is touched: the destructor has emptied it, so front() would
            // have nothing to give.
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // The listener passes only requests whose first argument is a text; a second text is not used.
        const std::string path = !job.args.empty() && job.args[0].is_str() ? job.args[0].s : std::string();
        const auto [state, text] = colour_answer(
            finder_ ? finder_(path) : rhombel_core::fail_text("Picture colours are not available in this build."));
        send_picture_answer(state, text, job.from);
    }
}

}  // namespace rhombel::osc
