#pragma once
// Offline rendering: a whole list of timed events played through one engine as fast
// as the processor allows, on the caller's thread.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "rhombel_core/midi/event_kind.hpp"
#include "rhombel_core/render/rendered.hpp"
#include "rhombel_core/stream/engine.hpp"

namespace rhombel_core::stream {

// A render ends with its last frame above this magnitude (-90 dBFS), never before its
// last event; live play of a file ends there too.
inline constexpr double SOUNDING_ABOVE = 3.1622776601683775e-05;

// One record per rendered block, for the render job's load report.
struct BlockLoad {
    float load = 0;              // process time / block duration; 1.0 is real time
    std::uint16_t note_ons = 0;  // note-ons handed over before the block (wrapping)
    std::uint16_t voices = 0;    // active voices after the block, at most 65535
};

// The raw result of a render: 64-bit samples, left and right.
// `dropped` counts the note-ons left out because one key was struck more than 16 times
// in one block.
struct Rendered64 {
    std::vector<double> left;
    std::vector<double> right;
    std::uint64_t dropped = 0;
};

// Renders the events (in time order) plus `tail` seconds after the last one, block by
// block, at most 16 strikes of one key in one block (the rest are dropped and counted),
// of changes of one pedal on one channel on one frame only the last;
// stops early when the engine is idle after the events or when `progress`
// (called after each block with the fraction done) answers false. `loads`, when
// given, gets one record per block. Callers check the song's length first
// (render::check_song_length): the output lists are reserved whole before the loop, or
// grow block by block when that much memory cannot be had at once. An engine that
// batches renders up to BATCH blocks at a time on `threads` threads (0: one per
// processor), with the same samples whatever the threads; a load list asks for the
// blocks one by one, as the live player renders them.
[[nodiscard]] Rendered64 render_offline_watched(Engine& engine, std::span<const midi::Timed> events, double rate,
                                                double tail, std::vector<BlockLoad>* loads,
                                                const std::function<bool(double)>& progress, std::size_t threads = 0);

// The result of a render in 32-bit floats, the samples as the engine gives them: what
// the render job keeps, so that a long song is held once.
struct Rendered32 {
    std::vector<float> left;
    std::vector<float> right;
    std::uint64_t dropped = 0;
};

// render_offline_watched into 32-bit lists.
[[nodiscard]] Rendered32 render_offline_floats(Engine& engine, std::span<const midi::Timed> events, double rate,
                                               double tail, std::vector<BlockLoad>* loads,
                                               const std::function<bool(double)>& progress, std::size_t threads = 0);

// render_offline_floats handing the samples to `take` as they are made (a block at a time,
// the last perhaps shorter) instead of keeping them: the same frames, for a song too long
// to hold. Returns the note-ons dropped.
[[nodiscard]] std::uint64_t render_offline_into(
    Engine& engine, std::span<const midi::Timed> events, double rate, double tail, std::vector<BlockLoad>* loads,
    const std::function<bool(double)>& progress,
    const std::function<void(std::span<const float> left, std::span<const float> right)>& take,
    std::size_t threads = 0);

// What package keeps of a render handed over piece by piece (render_offline_into): the
// frames it keeps and the peak it measures of them, the same as package's for the whole
// lists. Owned by one thread; no allocation.
class KeptFrames {
public:
    KeptFrames(double last_time, std::uint32_t rate) noexcept;
    // The next frames: the two lists' common length.
    void add(std::span<const float> left, std::span<const float> right) noexcept;
    // The frames kept: up to the last one above -90 dBFS, never fewer than up to the last
    // event (nor more than there are).
    [[nodiscard]] std::uint64_t kept() const noexcept;
    // The largest |sample| of the kept frames in dBFS; minus infinity when all are 0.
    [[nodiscard]] double peak_db() const noexcept;
    // The same largest |sample|, as a sample value.
    [[nodiscard]] float peak() const noexcept;

private:
    std::uint64_t events_end_;
    std::uint64_t frames_ = 0;
    std::uint64_t last_sounding_ = 0;  // one past the last frame above -90 dBFS
    float peak_ = 0.0f;
    float peak_before_end_ = 0.0f;  // of the frames before events_end_
};

struct TimedRender {
    Rendered64 samples;
    std::vector<BlockLoad> loads;
};

// render_offline_watched with a fresh load list and no stopping.
[[nodiscard]] TimedRender render_offline_timed(Engine& engine, std::span<const midi::Timed> events, double rate,
                                               double tail);

// Trims trailing silence (not before the last event's time), narrows to 32-bit floats
// and measures the peak. Consumes the samples.
[[nodiscard]] render::Rendered package(Rendered64 samples, double last_time, std::uint64_t notes, std::uint32_t rate);
// The same for 32-bit lists, which become the result's lists without a copy.
[[nodiscard]] render::Rendered package(Rendered32 samples, double last_time, std::uint64_t notes, std::uint32_t rate);

// The rate as package wants it: clamped to the 32-bit range and truncated.
[[nodiscard]] std::uint32_t rate_u32(double rate) noexcept;

// Note-on events in a list, as callers count them for package.
[[nodiscard]] std::uint64_t count_note_ons(std::span<const midi::Timed> events) noexcept;

}  // namespace rhombel_core::stream
