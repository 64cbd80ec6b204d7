/*
 * Renders a MIDI song to a sound kept in a SoundStore and hands it out as dithered 16-bit stereo.
 * sound() filters the events, renders them into the store, fades the end and works out the level;
 * the Sound it returns owns the store and reads through a reader made with the levelling's output
 * and scale. next() then moves through it in order, sharing the position and the dither state with
 * rewind(), which resets both.
 */
#include "rhombel/video/make/sound.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "rhombel/render/kept.hpp"
#include "rhombel/render/offline.hpp"
#include "rhombel/render/song.hpp"
#include "rhombel_core/loudness/file_level.hpp"
#include "rhombel_core/midi/parse.hpp"
#include "rhombel_core/render/song_length.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::video::make {

namespace {

// encode() counts on this rate with its 1600 sound frames per picture, and fade_end with its 57600
// frames for 1.2 s; they have to change together.
constexpr double RATE = 48000.0;

// The dither's first state: every sound starts from it.
constexpr std::uint32_t DITHER_SEED = 0x2545F491u;

// The limits come after the rounding, because the dither can push a full-scale sample past the
// range: 32767.8 rounds to 32768 and is held at 32767.
std::int16_t to_16(float v) {
    const float r = std::round(v);  // halves away from zero
    return static_cast<std::int16_t>(std::clamp(r, -32768.0f, 32767.0f));
}

// The last 1.2 s (all of a shorter sound) faded to nothing in a straight line.
rhombel_core::Status fade_end(SoundStore& store) {
    const std::uint64_t n = store.frames();
    const std::uint64_t m = std::min<std::uint64_t>(n, 57600);
    if (m == 0) {
        return {};
    }
    const std::size_t size = store.block_frames();
    std::vector<float> x(size);
    // Starts at the block that holds frame n − m. With n = 100000 and blocks of, say, 4096, the
    // fade begins at 42400, inside block 10, whose frames from 40960 up to there are written back
    // unchanged.
    for (auto b = static_cast<std::size_t>((n - m) / size); b < store.blocks(); ++b) {
        const std::uint64_t first = std::uint64_t{b} * size;
        const std::size_t count = store.frames_in(b);
        const std::span block(x.data(), count);
        for (int channel = 0; channel < 2; ++channel) {
            if (auto s = store.read(SoundStore::Track::Sound, channel, b, block); !s) return s;
            for (std::uint64_t i = std::max(first, n - m); i < first + count; ++i) {
                const std::uint64_t k = i - (n - m);
                // The gain is 1 at k = 0 and, for a full 1.2 s, one half at k = 28800 and 1/57600
                // on the last frame.
                block[static_cast<std::size_t>(i - first)] *= static_cast<float>(m - k) / static_cast<float>(m);
            }
            if (auto s = store.write(SoundStore::Track::Sound, channel, b, block); !s) return s;
        }
    }
    return {};
}

}  // namespace

// 12.5 s gives 600000 frames. NaN and negative lengths give 0, and huge ones saturate before the
// cast could overflow.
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

// The reader is made from store_, so the class has to declare store_ before reader_: members are
// initialised in order of declaration. The unique_ptr keeps the store at one address when the
// Sound is moved.
Sound::Sound(std::unique_ptr<SoundStore> store, rhombel_core::loudness::StoredFileLevel levelled)
    : store_(std::move(store)),
      reader_(store_->reader(levelled.output, levelled.scale)),
      level_(std::move(levelled.report)),
      dither_(DITHER_SEED) {}

// Resetting the dither along with the position makes a second run produce the same samples as the
// first.
void Sound::rewind() noexcept {
    at_ = 0;
    dither_ = DITHER_SEED;
}

rhombel_core::Status Sound::next(std::span<std::int16_t> out) {
    // Near the end fewer frames are left than asked for; the rest of `out` is then not written,
    // and the call still succeeds.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size() / 2, frames() - at_));
    left_.resize(n);
    right_.resize(n);
    if (auto read = reader_(static_cast<std::size_t>(at_), left_, right_); !read) return read;
    std::uint32_t x = dither_;
    // A xorshift generator scaled to 0..1. Its state must not be zero, since zero would stay zero
    // for good.
    auto draw = [&x]() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return static_cast<float>(x) * 0x1p-32f;
    };
    for (std::size_t i = 0; i < n; ++i) {
        // The difference of two draws is triangular noise between −1 and 1 steps of the 16-bit
        // output, centred on zero. Each draw has its own statement because the order of two calls
        // within one expression is unspecified.
        const float a = draw();
        const float b = draw();
        out[2 * i] = to_16(left_[i] * 32767.0f + (a - b));
        const float c = draw();
        const float d = draw();
        out[2 * i + 1] = to_16(right_[i] * 32767.0f + (c - d));
    }
    // Carrying the state over makes the noise independent of how the reads are cut up.
    dither_ = x;
    at_ += n;
    return {};
}

rhombel_core::Result<Sound> sound(std::span<const std::uint8_t> midi, const EngineMaker& engine,
                                  const std::optional<touch::Touch>& touch, double length,
                                  const std::filesystem::path& folder, Progress& progress,
                                  const std::bitset<128>& left_out, std::shared_ptr<const OpenFolder> open) {
    auto parsed = rhombel_core::midi::parse(midi);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    std::vector<rhombel_core::midi::Timed>& events = parsed->events;
    if (left_out.any()) {
        // Note-offs and other events stay. The mask keeps the index below 128, beyond which test()
        // would throw.
        std::erase_if(events, [&](const rhombel_core::midi::Timed& e) {
            return e.kind.is_note_on() && left_out.test(e.kind.a & 0x7F);
        });
    }
    // Taken after the erasure, which may have removed the last event, and before the events are
    // moved away. With a last event at 60 s and a video of 63.5 s, the tail is 3.6 s.
    const double last = events.empty() ? 0.0 : events.back().time;
    // A tenth of a second past the video, within the render's bound: the job holds a video
    // to that bound, so its render always covers the video.
    const double tail =
        std::min(std::max(length - last, 0.0) + 0.1, std::max(rhombel_core::render::LONGEST_SONG_SECONDS - last, 0.0));
    auto song = rhombel::render::Song::make(std::move(events), tail, touch);
    if (!song) {
        return std::unexpected(song.error());
    }
    const auto kept_failed = [&](const std::string& error) {
        return rhombel_core::fail("The video's sound couldn't be kept in {} ({}).",
                                  rhombel_core::one_line(folder.native()), error);
    };
    // A folder already opened by the caller is used as it is; `folder` then serves just the error
    // text.
    auto store = open ? SoundStore::create(std::move(open)) : SoundStore::create(folder);
    if (!store) {
        return kept_failed(store.error());
    }
    rhombel::render::Offline options;
    options.rate = RATE;
    options.progress = [&](double done) {
        const double p = std::clamp(done, 0.0, 1.0) * 0.25 * 1000.0;
        progress.permille.store(static_cast<std::uint32_t>(p), std::memory_order_relaxed);
    };
    options.stopped = [&] { return progress.cancelled(); };
    options.stopped_text = CANCELLED;
    rhombel::render::Kept kept(**store, sound_frames(length));
    // A failure to keep the sound names the folder; others, a cancel among them, go up with their
    // own text.
    if (auto rendered = rhombel::render::offline_into(*song, engine, options, kept); !rendered) {
        return kept.failed() ? kept_failed(rendered.error()) : std::unexpected(rendered.error());
    }
    if (auto faded = fade_end(**store); !faded) {
        return kept_failed(faded.error());
    }
    // Comes after the fade, so that the level is worked out on the sound as it will be heard.
    auto levelled = rhombel_core::loudness::FileLevel::Lufs(-14.0).apply_stored(**store, RATE);
    if (!levelled) {
        return kept_failed(levelled.error());
    }
    return Sound(std::move(*store), std::move(*levelled));
}

}  // namespace rhombel::video::make
