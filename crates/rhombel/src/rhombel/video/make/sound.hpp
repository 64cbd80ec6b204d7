#pragma once
// The sound of a song video: the MIDI file played offline through the current sound at
// 48,000 Hz, exactly as long as the video, faded at the end, levelled to -14 LUFS and
// dithered to 16-bit stereo for the AAC encoder. It is kept in a file beside the video
// while it is levelled and encoded: a song of hours would not fit in the memory.
#include <bitset>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rhombel/files/format.hpp"
#include "rhombel/files/sound_store.hpp"
#include "rhombel/touch/touch.hpp"
#include "rhombel/video/make/progress.hpp"
#include "rhombel_core/loudness/file_level.hpp"
#include "rhombel_core/result.hpp"
#include "rhombel_core/stream/engine.hpp"

namespace rhombel::video::make {

// Builds the sound of the current layers for a sample rate; called once, with 48000.
using EngineMaker = std::function<rhombel_core::Result<std::unique_ptr<rhombel_core::stream::Engine>>(double rate)>;

// The levelled sound in its store, handed out dithered to 16 bits in order. One thread at
// a time; blocks on the disk.
class Sound {
public:
    // The store after apply_stored, and where that left the levelled sound.
    Sound(std::unique_ptr<SoundStore> store, rhombel_core::loudness::StoredFileLevel levelled);

    // The levelling's one-line note.
    [[nodiscard]] const std::string& level() const noexcept { return level_; }
    // The frames: sound_frames of the length asked for.
    [[nodiscard]] std::uint64_t frames() const noexcept { return store_->frames(); }
    // Back to the first frame and the dither's first state, so that every encode is handed
    // the same samples.
    void rewind() noexcept;
    // The next out.size() / 2 frames (at most those left), interleaved left, right. The
    // store's read error as it is. Allocates only when asked for more frames than before.
    [[nodiscard]] rhombel_core::Status next(std::span<std::int16_t> out);

private:
    std::unique_ptr<SoundStore> store_;
    FrameReader reader_;
    std::string level_;
    std::uint64_t at_ = 0;
    std::uint32_t dither_ = 0;
    std::vector<float> left_, right_;
};

// The frames of a track of `length` seconds at 48,000 Hz (rounded, halves away from zero,
// saturated).
[[nodiscard]] std::uint64_t sound_frames(double length) noexcept;

// Plays `midi` through the engine that `engine` builds (velocities through `touch` when it
// shapes every note, the note-ons of the notes in `left_out` removed), renders up to
// `length` + 0.1 s (no further than the offline render's bound) into a store in `folder`
// (a file without a name, SoundStore), cuts or pads to
// `length`, fades the last 1.2 s and levels to -14 LUFS there; the Sound dithers to 16
// bits as it is read (the same input gives the same samples). Writes `permille` 0..250 and
// stops at the next block once `cancel` is set ("The video was cancelled. Nothing was
// saved."). A song whose events run past the offline render's bound (render::Song) is
// refused with its line; the job refuses a longer video before it gets here
// (check_length). The MIDI reader's and the engine maker's errors come back unchanged;
// the store's as "The video's sound couldn't be kept in {folder} ({system's text})."
// `open`, where given, is `folder` held open by the walk that judged it, and the store is
// made there.
// Nothing of the store stays on any way out. Job thread; holds a few blocks of the store,
// whatever the length.
[[nodiscard]] rhombel_core::Result<Sound> sound(std::span<const std::uint8_t> midi, const EngineMaker& engine,
                                                const std::optional<touch::Touch>& touch, double length,
                                                const std::filesystem::path& folder, Progress& progress,
                                                const std::bitset<128>& left_out = {},
                                                std::shared_ptr<const OpenFolder> open = nullptr);

}  // namespace rhombel::video::make
