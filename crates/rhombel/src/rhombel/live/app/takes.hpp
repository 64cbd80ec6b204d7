#pragma once
// Player takes (what the player played, sound and notes, written as a levelled FLAC file
// with a Standard MIDI File twin) and the one-result boxes of the background jobs that
// write takes and render songs (JobResult).
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "rhombel/files/destination.hpp"
#include "rhombel/threads/job_result.hpp"
#include "rhombel_core/loudness/file_level.hpp"
#include "rhombel_core/midi/event_kind.hpp"

namespace rhombel::live {

// A message for the status line, or an error text.
using TakeResult = std::expected<std::string, std::string>;

// The take being collected: interleaved stereo blocks in arrival order, and its events
// (frames from the start of the take's audio, channel, kind).
struct Take {
    std::vector<std::vector<float>> audio;
    std::vector<std::tuple<std::uint64_t, std::uint8_t, rhombel_core::midi::EventKind>> events;
};

// "2026-12-13_052730_42_notes": the local time `when` and the take's note-on count.
[[nodiscard]] std::string take_base(const std::tm& when, std::size_t notes);

// Claims the take's audio file in the folder open at `folder`: "{base}.flac", else
// "{base}_2.flac", "_3"..., the first whose ".flac" and ".mid" names are both free; its
// name. The ".flac" is created empty and exclusively (never through a link), so two
// writers never get the same name; the caller writes over it. The system's error text
// when a file cannot be created for another reason.
[[nodiscard]] std::expected<std::string, std::string> claim_take_name(const OpenFolder& folder,
                                                                      const std::string& base);

// Writes a take: the audio less `trim` frames, faded when it still sounds, levelled, as
// FLAC, and its events as a MIDI file of the same name, in `folder` (made where missing),
// reached once by the writers' walk (destination.hpp) and written in relative to what it
// reached; the success message or an error text. `when` is the local time the names are made from. Any thread; blocks on the disk.
[[nodiscard]] TakeResult save_take(Take take, std::uint64_t trim, double rate, const std::filesystem::path& folder,
                                   rhombel_core::loudness::FileLevel level, const std::tm& when);
// The same at the local time now.
[[nodiscard]] TakeResult save_take(Take take, std::uint64_t trim, double rate, const std::filesystem::path& folder,
                                   rhombel_core::loudness::FileLevel level);

}  // namespace rhombel::live
