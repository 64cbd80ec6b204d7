/*
 * Runs a song through a freshly built engine and streams the samples to a sink, measuring along
 * the way what is to be kept. The two callbacks share one status: the sample callback records a
 * sink failure, and the progress callback reads it to end the render. Only after the engine is
 * gone is the sink finished, and only then can the band level work on the held sound.
 */
#include "rhombel/render/offline.hpp"

#include <cstdlib>
#include <limits>
#include <span>
#include <utility>

#include "rhombel/render/band_level.hpp"
#include "rhombel_core/db.hpp"

namespace rhombel::render {
namespace stream = rhombel_core::stream;

rhombel_core::Result<HandedSound> offline_into(const Song& song, const MakeEngine& make, const Offline& options,
                                               Sink& sink) {
    rhombel_core::loudness::LevelStore* held = sink.held();
    if (options.live_drive && held == nullptr) std::abort();  // a band level with nothing to level
    const std::uint32_t rate = stream::rate_u32(options.rate);
    // What package would keep, measured as the frames go by.
    stream::KeptFrames kept(song.last(), rate);
    const auto stopped = [&options] { return options.stopped && options.stopped(); };
    // Starts as success, so a render that hands over no samples still reaches the sink's finish.
    rhombel_core::Status handed;
    HandedSound out;
    {
        auto engine = make(options.rate);
        if (!engine) return std::unexpected(engine.error());
        out.dropped = stream::render_offline_into(
            **engine, song.events(), options.rate, song.tail(), options.loads,
            [&](double done) {
                if (options.progress) options.progress(done);
                return !stopped() && handed.has_value();
            },
            [&](std::span<const float> left, std::span<const float> right) {
                // After a failure the sink gets no further samples, and the first error is kept.
                if (!handed) return;
                // Measured before the hand-over, so the kept count passed on already takes in this
                // block.
                kept.add(left, right);
                handed = sink.add(left, right, kept.kept());
            });
    }  // the engine is released here, before the sink finishes
    // Tested first, so a stop wins over a sink error and leaves the sink unfinished.
    if (stopped()) return rhombel_core::fail_text(options.stopped_text);
    if (handed) handed = sink.finish(kept.kept());
    if (!handed) return std::unexpected(handed.error());

    out.frames = kept.kept();
    out.notes = song.notes();
    out.rate = rate;
    out.seconds = rate > 0 ? static_cast<double>(out.frames) / rate : 0.0;
    out.peak = kept.peak();
    out.peak_db = kept.peak_db();
    if (options.live_drive) {
        const auto limited = live_limit_stored(*held, options.rate, *options.live_drive);
        if (!limited) return std::unexpected(limited.error());
        out.least_gain = limited->smallest;
        out.peak = limited->peak;
        // The limiter changes the level, so the peak is taken anew; a silent result gets minus
        // infinity without taking the logarithm of 0.
        out.peak_db = limited->peak > 0 ? rhombel_core::gain_to_db(static_cast<double>(limited->peak))
                                        : -std::numeric_limits<double>::infinity();
    }
    return out;
}

}  // namespace rhombel::render
