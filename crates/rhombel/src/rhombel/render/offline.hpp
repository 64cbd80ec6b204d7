#pragma once
// The offline render road: a checked song played through an engine as fast as the
// processor allows, on the caller's thread, packaged and, when asked, band-levelled.
// What each caller does around it (reading its file, its messages, its output) stays
// with the caller.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rhombel/render/song.hpp"
#include "rhombel_core/render/rendered.hpp"
#include "rhombel_core/result.hpp"
#include "rhombel_core/stream/engine.hpp"
#include "rhombel_core/stream/offline.hpp"

namespace rhombel::render {

// Builds the engine (a kit or the heard layers' mix) for a sample rate, Hz.
using MakeEngine = std::function<rhombel_core::Result<std::unique_ptr<rhombel_core::stream::Engine>>(double rate)>;

// What the callers of the road choose.
struct Offline {
    double rate = 48000;  // Hz
    // Trailing silence past the last event trimmed and the peak measured (package); off,
    // the samples as the engine gave them (the peak left at 0).
    bool trimmed = true;
    // The band level: the gain into the live limiter (band_drive or band_drive_rounded_once
    // of the level); none leaves the samples as rendered.
    std::optional<float> live_drive;
    // Called after each block with the share done (0..1, not clamped); the caller's thread.
    std::function<void(double)> progress;
    // Asked after each block and once after the last: true stops the render, which then
    // ends with `stopped_text`.
    std::function<bool()> stopped;
    std::string stopped_text;
    // When given, one record per block (the blocks rendered one by one, as live).
    std::vector<rhombel_core::stream::BlockLoad>* loads = nullptr;
};

// The road's result.
struct OfflineSound {
    rhombel_core::render::Rendered sound;  // its peak_db measured before the band level
    std::uint64_t dropped = 0;             // note-ons left out: one key struck over 16 times in a block
    float least_gain = 1;                  // the live limiter's smallest gain; 1 without a band level
};

// Builds the engine with `make` at the options' rate, renders the song and its tail
// through it (rhombel_core::stream::render_offline_floats), releases the engine, then
// packages and levels the samples as the options say. The engine maker's error comes
// back unchanged; a stop ends with the options' stopped_text. Any thread; blocks for the
// whole render and holds its samples in memory.
[[nodiscard]] rhombel_core::Result<OfflineSound> offline(const Song& song, const MakeEngine& make,
                                                         const Offline& options);

}  // namespace rhombel::render
