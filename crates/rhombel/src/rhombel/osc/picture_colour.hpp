#pragma once
// The "/qv/picture_color" jobs: a picture's vivid colour found on a small pool of
// threads and answered to the asker.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "rhombel/osc/arg.hpp"
#include "rhombel/sys/linux/udp_socket.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::osc {

struct Colour {
    std::uint8_t red = 0, green = 0, blue = 0;
};

// Finds a picture's vivid colour, or says why the picture cannot be used (the picture
// checks' own one-line messages). Called on a pool thread. Without one every request is
// answered "failed", "Picture colours are not available in this build.".
using ColourFinder = std::function<rhombel_core::Result<Colour>(const std::string& path)>;

// The backdrop photo's checks, the small upright picture, then its vivid colour: what the
// video dialog shows for the same photo.
[[nodiscard]] ColourFinder vivid_colour_finder();

// The answer's two texts: ("color", "#RRGGBB" in upper case) or ("failed", the reason).
[[nodiscard]] std::pair<std::string, std::string> colour_answer(const rhombel_core::Result<Colour>& found);

// A fixed number of threads named "picture colour" and a queue of fixed capacity; a
// request that does not fit is answered at once ("busy", `busy`) and counted as dropped.
// Dropping the pool drops the queued requests and joins the threads after their current job.
class PicturePool {
public:
    PicturePool(ColourFinder finder, std::size_t threads, std::size_t capacity, std::string busy);
    ~PicturePool();
    PicturePool(const PicturePool&) = delete;
    PicturePool& operator=(const PicturePool&) = delete;

    // Queues one request (its arguments; the path is the first, a text); false when full,
    // after sending the asker the busy answer. Any thread; never waits for a job.
    bool submit(std::vector<Arg> args, const sys::linux::SocketAddress& from);

    [[nodiscard]] std::uint64_t dropped() const;

private:
    struct Job {
        std::vector<Arg> args;
        sys::linux::SocketAddress from;
    };
    void run();

    ColourFinder finder_;
    const std::size_t capacity_;
    const std::string busy_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::uint64_t dropped_ = 0;
    std::vector<std::thread> threads_;
};

}  // namespace rhombel::osc
