#include "rhombel/render/offline.hpp"

#include <cstdlib>
#include <limits>
#include <span>
#include <utility>

#include "rhombel/render/band_level.hpp"
#include "rhombel_core/db.hpp"

namespace rhombel::render {
namespace {

namespace stream = rhombel_core::stream;

// What every render of the road shares: builds the engine with `make` at the options'
// rate, has `render(engine, progress)` play the song through it, where `progress` reports
// the share done and answers whether to go on, then releases the engine. The engine
// maker's error, or the options' stopped_text after a stop.
template <class Render>
rhombel_core::Status run(const MakeEngine& make, const Offline& options, Render&& render) {
    auto engine = make(options.rate);
    if (!engine) return std::unexpected(engine.error());
    const auto stopped = [&options] { return options.stopped && options.stopped(); };
    render(**engine, [&](double done) {
        if (options.progress) options.progress(done);
        return !stopped();
    });
    engine->reset();
    if (stopped()) return rhombel_core::fail_text(options.stopped_text);
    return {};
}

}  // namespace

rhombel_core::Result<OfflineSound> offline(const Song& song, const MakeEngine& make, const Offline& options) {
    stream::Rendered32 samples;
    auto ran = run(make, options, [&](stream::Engine& engine, const std::function<bool(double)>& progress) {
        samples =
            stream::render_offline_floats(engine, song.events(), options.rate, song.tail(), options.loads, progress);
    });
    if (!ran) return std::unexpected(ran.error());

    OfflineSound out;
    out.dropped = samples.dropped;
    const std::uint32_t rate = stream::rate_u32(options.rate);
    if (options.trimmed) {
        out.sound = stream::package(std::move(samples), song.last(), song.notes(), rate);
    } else {
        out.sound.left = std::move(samples.left);
        out.sound.right = std::move(samples.right);
        out.sound.notes = song.notes();
        out.sound.rate = rate;
        out.sound.seconds = rate > 0 ? static_cast<double>(out.sound.left.size()) / rate : 0.0;
    }
    if (options.live_drive) out.least_gain = live_limit(out.sound, *options.live_drive);
    return out;
}

rhombel_core::Result<HandedSound> offline_into(const Song& song, const MakeEngine& make, const Offline& options,
                                               Sink& sink) {
    rhombel_core::loudness::LevelStore* held = sink.held();
    if (options.live_drive && held == nullptr) std::abort();  // a band level with nothing to level
    const std::uint32_t rate = stream::rate_u32(options.rate);
    // What package would keep, measured as the frames go by.
    stream::KeptFrames kept(song.last(), rate);
    rhombel_core::Status handed;
    HandedSound out;
    auto ran = run(make, options, [&](stream::Engine& engine, const std::function<bool(double)>& progress) {
        out.dropped = stream::render_offline_into(
            engine, song.events(), options.rate, song.tail(), options.loads,
            [&](double done) { return progress(done) && handed.has_value(); },
            [&](std::span<const float> left, std::span<const float> right) {
                if (!handed) return;
                kept.add(left, right);
                handed = sink.add(left, right, kept.kept());
            });
    });
    if (!ran) return std::unexpected(ran.error());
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
        out.peak_db = limited->peak > 0 ? rhombel_core::gain_to_db(static_cast<double>(limited->peak))
                                        : -std::numeric_limits<double>::infinity();
    }
    return out;
}

}  // namespace rhombel::render
