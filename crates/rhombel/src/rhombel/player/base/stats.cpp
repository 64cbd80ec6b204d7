#include "rhombel/player/base/stats.hpp"

#include <algorithm>

namespace rhombel::player {

using rhombel_core::stream::Parts;

void add_parts(Parts& into, const Parts& more) noexcept {
    for (std::size_t i = 0; i < Parts::COUNT; ++i)
        into[i] = i == Parts::BLOCKS ? std::max(into[i], more[i]) : into[i] + more[i];
}

Stats::Stats() { underrun_at.reserve(UNDERRUN_ROOM); }

void Stats::note_underrun(std::uint64_t p) noexcept {
    std::lock_guard lock(underrun_lock);
    if (underrun_at.size() < UNDERRUN_ROOM && underrun_at.size() < underrun_at.capacity()) underrun_at.push_back(p);
}

std::vector<std::uint64_t> Stats::take_underruns() {
    std::vector<std::uint64_t> fresh;
    fresh.reserve(UNDERRUN_ROOM);
    std::lock_guard lock(underrun_lock);
    std::swap(fresh, underrun_at);
    return fresh;
}

std::optional<StatsWindow> Stats::take_window() {
    std::lock_guard lock(window_lock);
    std::optional<StatsWindow> w;
    std::swap(w, window);
    return w;
}

}  // namespace rhombel::player
