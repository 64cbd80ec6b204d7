/*
 * Turns a painted song into a video: for each picture it paints the scene, converts it from RGB to
 * NV12 and passes it to the writer, followed by the slice of sound that plays during it. The
 * picture number drives the time, the slice, the progress and the estimate, while the sound keeps
 * its own read position and so has to be consumed in order. make() may call encode() twice with
 * the same sound and progress, hence the resets before the loop.
 */
#include "rhombel/video/make/encode.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "rhombel/sys/linux/av_writer.hpp"
#include "rhombel/video/make/pace.hpp"
#include "rhombel/video/mf/encoders.hpp"

namespace rhombel::video::make {

namespace {

// Limits the value before the cast, since casting a double outside the target's range is
// undefined. The negated test also sends NaN to 0.
std::uint32_t saturate_u32(double v) {
    if (!(v > 0.0)) {
        return 0;
    }
    return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

}  // namespace

std::uint64_t frame_count(double length, bool end_card) noexcept {
    // A 10 s song gives 13.5 × 30 = 405 frames with the end card and 12 × 30 = 360 without it.
    const double n = std::round((length + (end_card ? 3.5 : 2.0)) * 30.0);
    if (!(n > 0.0)) {
        return 0;
    }
    // As a double the literal is 2^64, so whatever gets past this test fits the cast.
    return n >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(n);
}

void to_nv12(const draw::Picture& picture, std::vector<std::uint8_t>& out) {
    const std::size_t w = picture.width;
    const std::size_t h = picture.height;
    out.resize(w * h * 3 / 2);
    const std::uint8_t* rgb = picture.bytes.data();
    std::uint8_t* luma = out.data();
    for (std::size_t i = 0; i < w * h; ++i) {
        const std::uint32_t r = rgb[3 * i];
        const std::uint32_t g = rgb[3 * i + 1];
        const std::uint32_t b = rgb[3 * i + 2];
        // The added constant is 16.5 × 65536: the black level of 16 plus a half for rounding.
        // Black gives 16 and white 15433764 >> 16 = 235.
        luma[i] = static_cast<std::uint8_t>((11966 * r + 40254 * g + 4064 * b + 1081344) >> 16);
    }
    std::uint8_t* chroma = out.data() + w * h;
    for (std::size_t k = 0; k < h / 2; ++k) {
        const std::uint8_t* top = rgb + 2 * k * w * 3;
        const std::uint8_t* bottom = top + w * 3;
        std::uint8_t* row = chroma + k * w;
        for (std::size_t i = 0; i < w / 2; ++i) {
            const std::size_t a = 6 * i;
            // Sums of four pixels, up to 1020 each, are left undivided: the shift by 18 below
            // takes the division by 4 along with the 16 fraction bits. They are signed because
            // some weights are negative.
            const std::int64_t r = top[a] + top[a + 3] + bottom[a] + bottom[a + 3];
            const std::int64_t g = top[a + 1] + top[a + 4] + bottom[a + 1] + bottom[a + 4];
            const std::int64_t b = top[a + 2] + top[a + 5] + bottom[a + 2] + bottom[a + 5];
            // The constant is 128.5 × 2^18, the neutral 128 plus a half. The weights add up to −1
            // here and to 0 for V, so a grey block gives 128 in both.
            row[2 * i] = static_cast<std::uint8_t>((-6596 * r - 22189 * g + 28784 * b + 33685504) >> 18);
            row[2 * i + 1] = static_cast<std::uint8_t>((28784 * r - 26145 * g - 2639 * b + 33685504) >> 18);
        }
    }
}

void fade_in(draw::Picture& frame, const draw::Picture& card, double a, std::vector<std::uint8_t>& table) {
    const std::size_t common = std::min(frame.bytes.size(), card.bytes.size());
    if (a >= 1.0) {
        std::copy_n(card.bytes.begin(), common, frame.bytes.begin());  // (card - f) × 1 + f is the card
        return;
    }
    // One weight for the whole frame: each pair of bytes is worked out once, in a table.
    table.resize(std::size_t{256} * 256);
    for (std::size_t f = 0; f < 256; ++f) {
        for (std::size_t c = 0; c < 256; ++c) {
            // With a = 0.25, a frame byte of 200 under a card byte of 100 becomes −25 + 200 = 175.
            const double v = std::round((static_cast<double>(c) - static_cast<double>(f)) * a + static_cast<double>(f));
            table[f * 256 + c] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
        }
    }
    for (std::size_t i = 0; i < common; ++i) {
        frame.bytes[i] = table[static_cast<std::size_t>(frame.bytes[i]) * 256 + card.bytes[i]];
    }
}

rhombel_core::Result<Encoded> encode(const draw::Painter& painter, Sound& sound, const std::string& path, bool hardware,
                                     Progress& progress, std::optional<std::uint64_t> stop_at) {
    const double length = painter.song.length;
    const bool end_card = painter.look.end_card;
    const std::uint64_t n = frame_count(length, end_card);
    // A failed check and an absent encoder end alike here; no_encoder() in make.cpp asks again to
    // tell them apart.
    if (const auto present = mf::encoders_present(); !present || !*present) {
        return Encoded::NoEncoder;
    }
    sys::linux::AvVideo settings;
    settings.width = static_cast<int>(painter.layout.width);
    settings.height = static_cast<int>(painter.layout.height);
    settings.hardware = hardware;
    auto writer = sys::linux::AvWriter::open(path, settings);
    if (!writer) {
        return std::unexpected(writer.error());
    }
    draw::Picture frame(painter.layout.width, painter.layout.height, 0);
    std::vector<std::uint8_t> nv12;
    std::vector<std::int16_t> pcm;
    std::vector<std::uint8_t> fade;
    // A software run after a failed hardware run gets the same sound, which may already be read
    // partway.
    sound.rewind();
    // An estimate of an earlier run (the hardware's) says nothing about this one.
    progress.seconds_left.store(Progress::NO_ESTIMATE, std::memory_order_relaxed);
    Pace pace(n);
    const auto began = std::chrono::steady_clock::now();
    for (std::uint64_t j = 0; j < n; ++j) {
        // make() recognises a cancel by comparing the error with CANCELLED, and then doesn't start
        // the software run that follows other hardware failures.
        if (progress.cancelled()) {
            return rhombel_core::fail_text(CANCELLED);
        }
        if (stop_at == j) {
            return rhombel_core::fail("frame {}: stopped on purpose", j);
        }
        const double t = static_cast<double>(j) / 30.0;
        if (!end_card || t < length + 0.6) {
            painter.scene(t, frame);
        } else {
            // The still scene is painted anew each time because fade_in writes the card into it.
            // The weight is 0 at length + 0.6 and reaches 1 at length + 1.2.
            painter.scene(length + 0.6, frame);
            fade_in(frame, painter.card, std::min((t - length - 0.6) / 0.6, 1.0), fade);
        }
        to_nv12(frame, nv12);
        if (auto ok = (*writer)->video(nv12.data(), static_cast<std::int64_t>(j)); !ok) {
            return std::unexpected(ok.error());
        }
        // One picture lasts 48000 / 30 = 1600 sound frames. Sound::next knows nothing of `from`,
        // so each call must take exactly to − from frames to stay in step. For a 10.02 s video the
        // last of 301 pictures gets 480960 − 480000 = 960.
        const std::uint64_t from = 1600 * j;
        const std::uint64_t to = std::min<std::uint64_t>(1600 * (j + 1), sound.frames());
        if (from < to) {
            pcm.resize(2 * (to - from));
            if (auto ok = sound.next(pcm); !ok) {
                return rhombel_core::fail("sound: {}", ok.error());
            }
            if (auto ok = (*writer)->audio(pcm.data(), to - from); !ok) {
                return std::unexpected(ok.error());
            }
        }
        // The sound has used up the first 250; picture 200 of 400 gives (0.5 × 0.75 + 0.25) × 1000
        // = 625.
        progress.permille.store(
            saturate_u32((static_cast<double>(j + 1) / static_cast<double>(n) * 0.75 + 0.25) * 1000.0),
            std::memory_order_relaxed);
        if (j != 0 && j % 30 == 0) {
            const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            // Pace needs the pictures the encoder has given back, not j, which runs ahead of them.
            // When it has no answer, the value stored before stays.
            if (const auto left = pace.left(spent, (*writer)->pictures_written())) {
                progress.seconds_left.store(saturate_u32(std::ceil(*left)), std::memory_order_relaxed);
            }
        }
    }
    if (auto ok = (*writer)->finish(); !ok) {
        return std::unexpected(ok.error());
    }
    return Encoded::Done;
}

}  // namespace rhombel::video::make
