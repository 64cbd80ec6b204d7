#pragma once
// A MIDI file as the messages MIDI out sends.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rhombel_core/midi/event_kind.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::midiout {

using Message = std::array<std::uint8_t, 3>;

// One message of a song, at its time in seconds from the song's start.
struct SongEvent {
    double seconds = 0;
    Message message{};
};

// A song's messages in time order.
struct Song : std::vector<SongEvent> {
    using std::vector<SongEvent>::vector;

    // The file's events over all channels as messages: "{path}: {reason}" when it cannot
    // be read, the reader's "invalid MIDI file: {}" when it is malformed. A pipe is read
    // too (the send command's input). Blocks on the file system; any thread.
    [[nodiscard]] static rhombel_core::Result<Song> load(const std::string& path);
    // The reader's events as messages, in their order: a note-on's velocity held to
    // 1..127, all-off as controller 123.
    [[nodiscard]] static Song of(std::span<const rhombel_core::midi::Timed> events);
    // The time of the last message; 0 for an empty song.
    [[nodiscard]] double length() const noexcept { return empty() ? 0.0 : back().seconds; }
};

}  // namespace rhombel::midiout
