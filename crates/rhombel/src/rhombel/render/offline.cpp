#include "rhombel/render/offline.hpp"

#include "rhombel/render/band_level.hpp"

namespace rhombel::render {

rhombel_core::Result<OfflineSound> offline(const Song& song, const MakeEngine& make, const Offline& options) {
    namespace stream = rhombel_core::stream;
    auto engine = make(options.rate);
    if (!engine) return std::unexpected(engine.error());
    const auto stopped = [&options] { return options.stopped && options.stopped(); };
    auto samples = stream::render_offline_floats(**engine, song.events(), options.rate, song.tail(), options.loads,
                                                 [&](double done) {
                                                     if (options.progress) options.progress(done);
                                                     return !stopped();
                                                 });
    engine->reset();
    if (stopped()) return rhombel_core::fail_text(options.stopped_text);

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

}  // namespace rhombel::render
