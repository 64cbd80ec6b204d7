#pragma once
// How loud a file written from a song is: the level choices of the render dialogs.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "rhombel_core/loudness/levelled.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel_core::loudness {

// What FileLevel::apply_stored leaves: the report, and where the levelled sound is: the
// track's samples, multiplied by `scale` where there is one (a float product), are what
// apply leaves in its lists, to the bit.
struct StoredFileLevel {
    std::string report;
    LevelStore::Track output = LevelStore::Track::Sound;
    std::optional<float> scale;
};

// A file level: a loudness target, the true peak at -1 dB, or the engine's own level. The
// true peaks here are the fine meter's (fine_true_peak_db), and "at -1 dB" is at
// HELD_PEAK_DB, a little under it, as independent meters read it.
class FileLevel {
public:
    enum class Tag : std::uint8_t { Lufs = 0, Peak = 1, EngineLevel = 2 };

    // One gain for the whole file toward `target` LUFS, peaks held under -1 dB true peak
    // by the limiter.
    [[nodiscard]] static constexpr FileLevel Lufs(double target) noexcept { return FileLevel(Tag::Lufs, target); }
    // One gain that puts the true peak at -1 dB, nothing limited.
    [[nodiscard]] static constexpr FileLevel Peak() noexcept { return FileLevel(Tag::Peak, 0.0); }
    // The render as the engine gives it.
    [[nodiscard]] static constexpr FileLevel EngineLevel() noexcept { return FileLevel(Tag::EngineLevel, 0.0); }

    [[nodiscard]] constexpr Tag tag() const noexcept { return tag_; }
    // The LUFS target of a `Lufs` level; 0 for the others.
    [[nodiscard]] constexpr double target() const noexcept { return target_; }

    // Applies the level to a stereo render in place and returns the one-line report.
    // `Lufs` runs the loudness search (most limiting 12 dB, release 0.2 s); `Peak` applies
    // one gain; `EngineLevel` changes nothing. Unmeasurable input (silence) is left as it
    // is and reported as "silence" (`EngineLevel` reports its usual line). Never fails.
    // Any thread; allocates copies of the render.
    [[nodiscard]] std::string apply(std::span<float> left, std::span<float> right, double rate_hz) const;

    // apply on the Sound track of a store, for a sound too long to hold: the same report,
    // the samples left in the store (`Lufs` on its Pass track, level_stored) with the gain
    // still to be applied as they are read. The error of the first read or write that
    // failed. Any thread; holds a few blocks; blocks on the store.
    [[nodiscard]] Result<StoredFileLevel> apply_stored(LevelStore& store, double rate_hz) const;

    friend constexpr bool operator==(const FileLevel&, const FileLevel&) = default;

private:
    constexpr FileLevel(Tag tag, double target) noexcept : tag_(tag), target_(target) {}
    Tag tag_;
    double target_;
};

// One row of the level choices: the level, the label the dialogs show (and a choice is
// found by), and the text that explains it.
struct FileLevelChoice {
    FileLevel level;
    std::string_view label;
    std::string_view text;
};

// The five level choices in display order.
inline constexpr std::array<FileLevelChoice, 5> FILE_LEVELS = {{
    {FileLevel::Lufs(-14.0), "-14 LUFS",
     "the first choice: the loudness Spotify, YouTube, Amazon and Tidal play at; the limiter "
     "holds the peaks"},
    {FileLevel::Lufs(-16.0), "-16 LUFS", "a little under it (Apple's level): the limiter has less to do"},
    {FileLevel::Lufs(-18.0), "-18 LUFS",
     "quieter still, with room for the loud passages, so the limiter seldom has anything to do"},
    {FileLevel::Peak(), "peak -1 dB",
     "as loud as it goes with nothing limited: every strike as played, but quieter than other "
     "music"},
    {FileLevel::EngineLevel(), "engine level", "nothing done: as the engine gives it (quiet, with much room over it)"},
}};

// The level of the first choice whose label equals `label` byte for byte; nothing when no
// label matches.
[[nodiscard]] std::optional<FileLevel> find_file_level(std::string_view label) noexcept;

}  // namespace rhombel_core::loudness
