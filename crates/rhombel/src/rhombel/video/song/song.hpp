#pragma once
// A MIDI file's notes in seconds, as a song video draws them.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rhombel_core/result.hpp"

namespace rhombel::video::song {

struct Note {
    double start = 0.0;  // seconds from the start of the file
    double end = 0.0;
    std::uint8_t key = 0;       // 0..127
    std::uint8_t channel = 0;   // 0..15
    std::uint8_t velocity = 0;  // the note-on's, 1..127
};

struct Song {
    std::vector<Note> notes;     // by start, ties in the order their note-ons came
    double length = 0.0;         // seconds to the last event of any kind; 0 without events
    bool high_channels = false;  // some note is on channel 10, 11 or 12 (from 0)
    std::uint8_t low_key = 21;   // the keyboard range: always the 88 keys of a piano
    std::uint8_t high_key = 108;

    // Reads a standard MIDI file of any format: all tracks merged on one time line with the
    // file's tempo map; note-ons paired with the next note-off (or velocity-0 note-on) of
    // the same channel and key; a second note-on on a sounding key replaces the first;
    // notes still sounding at the end are left out. A damaged file gives "This isn't a
    // MIDI file that can be read ({reason})."; SMPTE timing gives its own message. Any
    // thread; allocates in proportion to the file.
    [[nodiscard]] static rhombel_core::Result<Song> read(std::span<const std::uint8_t> bytes);
};

// The video title proposed for a MIDI file: the file name without its extension,
// underscores as spaces, runs of white space as one space, trimmed. "" without a file name.
[[nodiscard]] std::string title_of(const std::string& path);

}  // namespace rhombel::video::song
