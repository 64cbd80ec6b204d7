#pragma once
// The offline render road: a checked song played through an engine as fast as the
// processor allows, on the caller's thread, the samples handed to a sink as they come
// with what package would keep of them, and, when asked, band-levelled where the sink
// holds them. What each caller does around it (reading its file, its messages, its
// output) stays with the caller.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rhombel/render/song.hpp"
#include "rhombel_core/loudness/levelled.hpp"
#include "rhombel_core/result.hpp"
#include "rhombel_core/stream/engine.hpp"
#include "rhombel_core/stream/offline.hpp"

namespace rhombel::render {

// Builds the engine (a kit or the heard layers' mix) for a sample rate, Hz.
using MakeEngine = std::function<rhombel_core::Result<std::unique_ptr<rhombel_core::stream::Engine>>(double rate)>;

// What the callers of the road choose.
struct Offline {
    double rate = 48000;  // Hz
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

// Where offline_into hands the samples. One thread (the render's).
class Sink {
public:
    virtual ~Sink() = default;
    // The render's next frames (the lists' common length); of the sound so far, the first
    // `kept` frames stay whatever comes after (package's trim; it only grows).
    [[nodiscard]] virtual rhombel_core::Status add(std::span<const float> left, std::span<const float> right,
                                                   std::uint64_t kept) = 0;
    // The render is done: its first `kept` frames are the sound.
    [[nodiscard]] virtual rhombel_core::Status finish(std::uint64_t kept) = 0;
    // Where the finished sound is held, for the band level to work on; none when the sink
    // passes the samples on (the options may then ask for no band level).
    [[nodiscard]] virtual rhombel_core::loudness::LevelStore* held() noexcept { return nullptr; }
};

// The road's result: package's figures, without the samples (the sink has them).
struct HandedSound {
    std::uint64_t frames = 0;  // the frames kept
    std::uint64_t notes = 0;
    double seconds = 0;      // frames / rate
    std::uint32_t rate = 0;  // Hz
    // The largest |sample| of the sound at the end (after the band level when there is
    // one; NaN passed over), and that in dBFS (minus infinity when every sample is 0).
    float peak = 0;
    double peak_db = 0;
    std::uint64_t dropped = 0;  // note-ons left out: one key struck over 16 times in a block
    float least_gain = 1;       // the live limiter's smallest gain; 1 without a band level
};

// Builds the engine with `make` at the options' rate, renders the song and its tail
// through it (rhombel_core::stream::render_offline_into), handing the samples to `sink` as
// they are made and telling it what package keeps of them as that is known, then releases
// the engine: the sound is package's trim of the render. A band level works on the
// sink's held store (live_limit_stored), and asking for one of a sink that holds nothing
// is a programmer's error (abort). The engine maker's error comes back unchanged, then
// the sink's first failure, which stops the render, then the band level's store's; a
// stop ends with the options' stopped_text. Any thread; blocks for the whole render and
// on the sink.
[[nodiscard]] rhombel_core::Result<HandedSound> offline_into(const Song& song, const MakeEngine& make,
                                                             const Offline& options, Sink& sink);

}  // namespace rhombel::render
