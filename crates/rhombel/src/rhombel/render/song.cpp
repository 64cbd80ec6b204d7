/*
 * Makes a song from timed events, checking its length before any further work and optionally
 * reshaping the velocities.
 */
#include "rhombel/render/song.hpp"

#include <algorithm>

#include "rhombel/render/velocities.hpp"
#include "rhombel_core/render/song_length.hpp"
#include "rhombel_core/stream/offline.hpp"

namespace rhombel::render {

rhombel_core::Result<Song> Song::make(std::vector<rhombel_core::midi::Timed> events, double tail,
                                      const std::optional<touch::Touch>& curve) {
    Song song;
    // Reads only the final event, so the list must be in time order; an empty list or a negative
    // time gives 0.
    song.last_ = events.empty() ? 0.0 : std::max(0.0, events.back().time);
    song.tail_ = tail;
    // The render's length is bounded before anything is built.
    if (auto s = rhombel_core::render::check_song_length(song.last_); !s) return std::unexpected(s.error());
    if (curve) shape_velocities(events, *curve);
    // Counted after the shaping and before the move empties the list.
    song.notes_ = rhombel_core::stream::count_note_ons(events);
    song.events_ = std::move(events);
    return song;
}

}  // namespace rhombel::render
