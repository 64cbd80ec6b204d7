#pragma once
// Render to audio: the open MIDI file rendered offline with the sound as set up, levelled
// and written as a numbered FLAC file in the recordings folder, on a thread of its own;
// and the small text helpers the written files share.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "rhombel/live/app/takes.hpp"
#include "rhombel/live/slots/slot.hpp"
#include "rhombel/touch/touch.hpp"
#include "rhombel_core/loudness/file_ending.hpp"
#include "rhombel_core/loudness/file_level.hpp"

namespace rhombel::live {

// "m:ss.s": whole minutes and the seconds left with one decimal, rounded to tenths first
// so that 59.96 s reads 1:00.0, never 0:60.0. Negative and NaN read 0:00.0.
[[nodiscard]] std::string mmss(double seconds);

// A file-name word: blanks become "_", letters and digits of any script and "-" and "_"
// stay, everything else goes; "untitled" when nothing is left.
[[nodiscard]] std::string file_word(std::string_view text);

// The number of a folder entry named "{prefix}{number}.{ext}" (an unsigned 32-bit
// decimal, an optional "+" before it), else none.
[[nodiscard]] std::optional<std::uint32_t> numbered(std::string_view prefix, const std::filesystem::path& entry);

// What the file-render thread reports: (message, written file) or an error text.
using RenderResult = std::expected<std::pair<std::string, std::filesystem::path>, std::string>;

// A running file render, held by the App.
struct Rendering {
    std::shared_ptr<JobResult<RenderResult>> result;
    std::shared_ptr<std::atomic<std::uint32_t>> progress;  // thousandths, 0..1000
    std::shared_ptr<std::atomic<bool>> stop;
};

// Everything the file-render thread is given; nothing else is shared with it.
struct SongRender {
    rhombel_core::loudness::FileLevel level = rhombel_core::loudness::FileLevel::Lufs(-14.0);
    std::filesystem::path midi;
    std::filesystem::path folder;  // the recordings folder
    HeardLayers heard;
    std::optional<touch::Touch> touch;
    std::string word;     // the file word
    std::string unheard;  // the unheard-slots note
    std::uint64_t seed = 1;
    double dynamics = 0;  // dB; 0 keeps each sound's own range
    std::shared_ptr<std::atomic<std::uint32_t>> progress = std::make_shared<std::atomic<std::uint32_t>>(0);
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    double rate = 48000;
    rhombel_core::loudness::FileEnding ending = rhombel_core::loudness::FileEnding::FadeOut;
};

// Renders and writes the song: the success pair or an error text ("The render was
// stopped. Nothing was written." when stopped). Any thread; blocks for the whole render.
[[nodiscard]] RenderResult render_song(const SongRender& job);

}  // namespace rhombel::live
