#include "rhombel/video/make/pace.hpp"

#include <algorithm>

namespace rhombel::video::make {

std::optional<double> Pace::left(double seconds, std::uint64_t done) noexcept {
    if (done == 0) {
        return std::nullopt;  // the encoder is still filling: nothing to go by
    }
    // The oldest mark kept is the first of the window; the new one then takes its place
    // once the window is full.
    const Mark oldest = count_ < MARKS ? marks_[0] : marks_[next_];
    const bool had = count_ > 0;
    marks_[next_] = Mark{seconds, done};
    next_ = (next_ + 1) % MARKS;
    count_ = std::min(count_ + 1, MARKS);
    if (!had || done < oldest.done + MIN_SPAN || !(seconds > oldest.seconds)) {
        return std::nullopt;
    }
    const double rate = static_cast<double>(done - oldest.done) / (seconds - oldest.seconds);
    return static_cast<double>(frames_ - std::min(done, frames_)) / rate;
}

}  // namespace rhombel::video::make
