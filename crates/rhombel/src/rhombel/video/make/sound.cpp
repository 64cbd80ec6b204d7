#include "rhombel/video/make/sound.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "rhombel/render/offline.hpp"
#include "rhombel_core/loudness/file_level.hpp"
#include "rhombel_core/midi/parse.hpp"

namespace rhombel::video::make {

namespace {

constexpr double RATE = 48000.0;

std::int16_t to_16(float v) {
    const float r = std::round(v);  // halves away from zero
    return static_cast<std::int16_t>(std::clamp(r, -32768.0f, 32767.0f));
}

}  // namespace

std::uint64_t sound_frames(double length) noexcept {
    const double n = std::round(length * RATE);
    if (!(n > 0.0)) {
        return 0;
    }
    if (n >= 18446744073709551615.0) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(n);
}

rhombel_core::Result<Sound> sound(std::span<const std::uint8_t> midi, const EngineMaker& engine,
                                  const std::optional<touch::Touch>& touch, double length, Progress& progress,
                                  const std::bitset<128>& left_out) {
    auto parsed = rhombel_core::midi::parse(midi);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    std::vector<rhombel_core::midi::Timed>& events = parsed->events;
    if (left_out.any()) {
        std::erase_if(events, [&](const rhombel_core::midi::Timed& e) {
            return e.kind.is_note_on() && left_out.test(e.kind.a & 0x7F);
        });
    }
    const double last = events.empty() ? 0.0 : events.back().time;
    auto song = rhombel::render::Song::make(std::move(events), std::max(length - last, 0.0) + 0.1, touch);
    if (!song) {
        return std::unexpected(song.error());
    }
    rhombel::render::Offline options;
    options.rate = RATE;
    options.trimmed = false;
    options.progress = [&](double done) {
        const double p = std::clamp(done, 0.0, 1.0) * 0.25 * 1000.0;
        progress.permille.store(static_cast<std::uint32_t>(p), std::memory_order_relaxed);
    };
    options.stopped = [&] { return progress.cancelled(); };
    options.stopped_text = CANCELLED;
    auto rendered = rhombel::render::offline(*song, engine, options);
    if (!rendered) {
        return std::unexpected(rendered.error());
    }

    const std::uint64_t n = sound_frames(length);
    std::vector<float> left(n, 0.0f);
    std::vector<float> right(n, 0.0f);
    const rhombel_core::render::Rendered& played = rendered->sound;
    std::copy_n(played.left.begin(), std::min<std::uint64_t>(n, played.left.size()), left.begin());
    std::copy_n(played.right.begin(), std::min<std::uint64_t>(n, played.right.size()), right.begin());
    rendered = {};

    const std::uint64_t m = std::min<std::uint64_t>(std::max<std::uint64_t>(n, 1), 57600);
    for (std::uint64_t k = 0; k < m && k < n; ++k) {
        const float gain = static_cast<float>(m - k) / static_cast<float>(m);
        left[n - m + k] *= gain;
        right[n - m + k] *= gain;
    }

    Sound out;
    out.level = rhombel_core::loudness::FileLevel::Lufs(-14.0).apply(left, right, RATE);

    std::uint32_t x = 0x2545F491u;
    auto draw = [&x]() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return static_cast<float>(x) * 0x1p-32f;
    };
    out.samples.resize(n * 2);
    for (std::uint64_t i = 0; i < n; ++i) {
        const float a = draw();
        const float b = draw();
        out.samples[2 * i] = to_16(left[i] * 32767.0f + (a - b));
        const float c = draw();
        const float d = draw();
        out.samples[2 * i + 1] = to_16(right[i] * 32767.0f + (c - d));
    }
    return out;
}

}  // namespace rhombel::video::make
