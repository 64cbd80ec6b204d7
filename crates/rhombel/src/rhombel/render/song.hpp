#pragma once
// A song made ready for an offline render: its events with the velocity curve laid over
// them, checked against the longest render before any engine is built.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "rhombel/touch/touch.hpp"
#include "rhombel_core/midi/parse.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::render {

class Song {
public:
    // The events (in time order) and the seconds rendered past the last of them (at most
    // LONGEST_TAIL_SECONDS), refused with check_song_length's line when the last event
    // comes after the bound or at a time that is not a number. With a curve that shapes every note, the note-ons take its velocities
    // (shape_velocities). Any thread; keeps the events.
    [[nodiscard]] static rhombel_core::Result<Song> make(std::vector<rhombel_core::midi::Timed> events, double tail,
                                                         const std::optional<touch::Touch>& curve = {});

    [[nodiscard]] std::span<const rhombel_core::midi::Timed> events() const noexcept { return events_; }
    // The last event's time (0 without events), seconds.
    [[nodiscard]] double last() const noexcept { return last_; }
    [[nodiscard]] double tail() const noexcept { return tail_; }
    // The note-on events, as the render's result counts them.
    [[nodiscard]] std::uint64_t notes() const noexcept { return notes_; }

private:
    Song() = default;
    std::vector<rhombel_core::midi::Timed> events_;
    double last_ = 0;
    double tail_ = 0;
    std::uint64_t notes_ = 0;
};

}  // namespace rhombel::render
