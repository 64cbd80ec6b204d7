#pragma once
// The open MIDI file of the live program: its events prepared for playback, the screen's
// timeline and MIDI out, its transport and start point; and the song rows of the MIDI
// file list. GUI thread.
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "rhombel/live/app/dialog.hpp"
#include "rhombel/midiout/sender.hpp"
#include "rhombel/midiout/song.hpp"
#include "rhombel/player/base/transport.hpp"
#include "rhombel_core/midi/event_kind.hpp"
#include "rhombel_core/midi/parse.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::live {

inline constexpr std::size_t TIMELINE_BINS = 600;

// A MIDI file's events: read whole (at most 256 MiB) and parsed; the system's or the
// reader's reason otherwise. Blocks on the file system; any thread.
[[nodiscard]] rhombel_core::Result<rhombel_core::midi::Parsed> read_song(const std::filesystem::path& path);

// The song's note weight over time: each note adds velocity squared to every bin it
// sounds in, held notes counting until the sustain pedal lifts.
[[nodiscard]] std::array<float, TIMELINE_BINS> timeline(std::span<const rhombel_core::midi::Timed> events);

struct FilePlay {
    std::optional<double> start_point;  // seconds; where Play starts
    std::filesystem::path path;
    std::array<float, TIMELINE_BINS> timeline{};
    midiout::Song messages;  // the events as raw MIDI messages, for MIDI out
    // The sender that plays `messages` on the MIDI-out port, and that port's name.
    std::optional<std::pair<midiout::Sender, std::string>> out_sender;
    player::Transport transport;
    double duration = 0;  // seconds: the last event's time
    bool playing = false;
    // What Play left on the status line ("Playing {}."): at the file's end "The file has
    // finished." replaces it (or an empty line), never a message set since.
    std::string play_message;
};

// The song rows of the MIDI file list under `home`: "Browse for MIDI…", the test songs,
// the composing program's listening set and its twelve newest archive songs.
[[nodiscard]] std::vector<Row> midi_choices(const std::filesystem::path& home);

// Adds every "*.mid" (lower-case extension) in `folder` and in its folders down to three
// levels below, with its last-modified time; folders and entries that cannot be read
// add nothing, links to folders are not entered.
void walk(const std::filesystem::path& folder,
          std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>>& out, int depth = 0);

}  // namespace rhombel::live
