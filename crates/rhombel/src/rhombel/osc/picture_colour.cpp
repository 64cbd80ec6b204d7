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
        if (auto ok = video::backdrop::allowed(path); !ok) return std::unexpected(ok.error());
        auto small = video::backdrop::small_picture(path);
        if (!small) return std::unexpected(small.error());
        const auto c = video::palette::vivid(small->rgb);
        return Colour{c.r, c.g, c.b};
    };
}

std::pair<std::string, std::string> colour_answer(const rhombel_core::Result<Colour>& found) {
    if (!found) return {"failed", found.error()};
    return {"color", fmt::format("#{:02X}{:02X}{:02X}", found->red, found->green, found->blue)};
}

PicturePool::PicturePool(ColourFinder finder, std::size_t threads, std::size_t capacity)
    : finder_(std::move(finder)), capacity_(capacity) {
    for (std::size_t i = 0; i < threads; ++i)
        threads_.emplace_back([this] { guarded("picture colour", [this] { run(); }); });
}

PicturePool::~PicturePool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

bool PicturePool::submit(std::vector<Arg> args, const sys::linux::SocketAddress& from) {
    {
        std::lock_guard lock(mutex_);
        if (jobs_.size() >= capacity_) {
            ++dropped_;
            return false;
        }
        jobs_.push_back({std::move(args), from});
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
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // The listener passes only requests whose first argument is a text; a second text is not used.
        const std::string path = !job.args.empty() && job.args[0].is_str() ? job.args[0].s : std::string();
        const auto [state, text] = colour_answer(
            finder_ ? finder_(path) : rhombel_core::fail_text("Picture colours are not available in this build."));
        const std::vector<Arg> answer = {Arg::Str(state), Arg::Str(text)};
        sys::linux::send_once(encode("/qv/picture_color", answer), job.from);
    }
}

}  // namespace rhombel::osc
