/*
 * Turns the files of one piece into equally loud clips at one rate, plus 600-point level curves,
 * for a clip engine. Each file is decoded, checked for rate and length, then resampled; the checks
 * come first because they bound what resampling allocates. The shortest clip then sets the frame
 * count that the curves cover, and the gains are applied before the curves are measured, so the
 * curves show the levels as played. Clips, curves and gains stay in the order of the set's
 * versions, with the MIDI version last.
 */
#include "rhombel/compare/load.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>

#include <fmt/format.h>

#include "rhombel/clips/a_weighted.hpp"
#include "rhombel_core/audio/decode.hpp"
#include "rhombel_core/render/song_length.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::compare {

namespace {

// Converts to an integer without ever casting a value out of range, which would be undefined. NaN
// fails `v > 0.0` and so gives 0, as negatives do; the upper bound is 2^64 once rounded to a
// double.
std::uint64_t saturating(double v) noexcept {
    if (!(v > 0.0)) return 0;
    if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

// Root mean square over both channels together. The 1e-12 floor gives a silent clip a non-zero
// level, so the ratio and logarithm taken of it in load_unguarded stay finite.
double rms(const clips::Clip& c) {
    double s = 0.0;
    for (float v : c.left) s += double(v) * double(v);
    for (float v : c.right) s += double(v) * double(v);
    return std::max(std::sqrt(s / (2.0 * static_cast<double>(std::max<std::size_t>(c.left.size(), 1)))), 1e-12);
}

// The largest magnitude in either channel, with NaN samples skipped.
float peak(const clips::Clip& c) {
    float p = 0.0f;
    for (const auto* ch : {&c.left, &c.right})
        for (float v : *ch)
            if (!std::isnan(v)) p = std::max(p, std::fabs(v));
    return p;
}

// The longest file compared: the longest render.
constexpr double LONGEST_SECONDS = rhombel_core::render::LONGEST_SONG_SECONDS;

// Hours, minutes and seconds, the seconds rounded up: 3:00:01.
std::string clock_text(double seconds) {
    const auto whole = saturating(std::ceil(seconds));
    return fmt::format("{}:{:02}:{:02}", whole / 3600, whole / 60 % 60, whole % 60);
}

// RMS of each of 600 slices of the first `k` frames, averaged over both channels and all `clips`.
// `k` must be at least 1 and no more than the shortest clip, since frames are read unchecked. A
// slice has at least one frame: with k = 100, point 7 starts at 700 / 600 = 1 and would also end
// at 1, so its end becomes 2 and neighbouring points share frames.
std::vector<float> overview(const std::vector<const clips::Clip*>& clips, std::uint64_t k) {
    std::vector<float> out(OVERVIEW_POINTS);
    const double count = static_cast<double>(clips.size());
    for (std::size_t i = 0; i < OVERVIEW_POINTS; ++i) {
        const std::uint64_t a = i * k / OVERVIEW_POINTS;
        const std::uint64_t b =
            std::min<std::uint64_t>(k, std::max<std::uint64_t>((i + 1) * k / OVERVIEW_POINTS, a + 1));
        double s = 0.0;
        for (const auto* c : clips)
            for (std::uint64_t f = a; f < b; ++f)
                s += double(c->left[f]) * double(c->left[f]) + double(c->right[f]) * double(c->right[f]);
        const double frames = static_cast<double>(b > a ? b - a : 1);
        out[i] = static_cast<float>(std::sqrt(s / (frames * 2.0 * count)));
    }
    return out;
}

}  // namespace

clips::Clip resample(const std::vector<float>& interleaved, std::uint32_t from, std::uint32_t to) {
    clips::Clip out;
    // Left and right alternate, so an odd last sample is dropped.
    const std::size_t frames = interleaved.size() / 2;
    if (from == to) {
        out.left.resize(frames);
        out.right.resize(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            out.left[i] = interleaved[2 * i];
            out.right[i] = interleaved[2 * i + 1];
        }
        return out;
    }
    if (from == 0 || to == 0) return out;  // no time base: nothing to play
    const double f = static_cast<double>(frames);
    const double r = static_cast<double>(from) / static_cast<double>(to);
    // Stops two source frames short so that the cubic finds its two following frames: 44100 frames
    // going from 44100 to 48000 Hz give 44098 / 0.91875, cut to 47997 frames rather than 48000.
    // Two source frames or fewer give an empty clip.
    const std::uint64_t count = std::min(saturating(std::max(0.0, (f - 2.0) / r)),
                                         saturating(static_cast<double>(to) * f / static_cast<double>(from)));
    out.left.resize(count);
    out.right.resize(count);
    const auto last = static_cast<std::int64_t>(frames) - 1;
    for (std::uint64_t j = 0; j < count; ++j) {
        const double x = static_cast<double>(j) * r;
        const std::uint64_t n = saturating(x);
        const double t = x - static_cast<double>(n);
        // Clamping repeats the first frame where the cubic asks for frame -1, at the start of the
        // file.
        auto at = [&](std::int64_t i, int ch) {
            return static_cast<double>(
                interleaved[2 * static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, last)) + ch]);
        };
        const auto ni = static_cast<std::int64_t>(n);
        for (int ch = 0; ch < 2; ++ch) {
            const double ym = at(ni - 1, ch), y0 = at(ni, ch), y1 = at(ni + 1, ch), y2 = at(ni + 2, ch);
            const double a3 = -0.5 * ym + 1.5 * y0 - 1.5 * y1 + 0.5 * y2;
            const double a2 = ym - 2.5 * y0 + 2.0 * y1 - 0.5 * y2;
            const double a1 = 0.5 * (y1 - ym);
            // At t = 0 this is exactly y0, and as t nears 1 it approaches y1, so the curve passes
            // through the source frames.
            const auto v = static_cast<float>(((a3 * t + a2) * t + a1) * t + y0);
            (ch == 0 ? out.left : out.right)[j] = v;
        }
    }
    return out;
}

namespace {

rhombel_core::Result<LoadedPiece> load_unguarded(const Set& set, double rate, bool matched) {
    // A rate that is zero, negative or NaN becomes 0, for which `resample` returns an empty clip
    // and the load fails below. A fraction of a hertz is cut off here, while the loudness measure
    // and the engine get `rate` itself.
    const std::uint32_t target = rate <= 0.0 || std::isnan(rate) ? 0
                                 : rate >= 4294967295.0          ? 4294967295u
                                                                 : static_cast<std::uint32_t>(rate);
    std::vector<clips::Clip> clips;
    std::vector<const std::filesystem::path*> paths;  // the file of each clip
    std::vector<bool> empty;                          // its file held no frame at all
    for (const auto& v : set.versions) {
        // The MIDI file holds no audio to decode. Its silent clip is appended at the end instead,
        // which matches the version numbers because add_midi_out puts that version last.
        if (set.midi_file && v.path == *set.midi_file) continue;
        auto decoded = rhombel_core::audio::decode(v.path);
        if (!decoded) return rhombel_core::fail_text(decoded.error());
        if (decoded->rate < LOWEST_FILE_RATE || decoded->rate > HIGHEST_FILE_RATE)
            return rhombel_core::fail("{}: the sample rate is {} Hz; files of {} to {} Hz can be compared",
                                      rhombel_core::one_line(v.path.native()), decoded->rate, LOWEST_FILE_RATE,
                                      HIGHEST_FILE_RATE);
        // The same bound holds the resampled clip to LONGEST_SECONDS at the output rate.
        const std::size_t frames = decoded->samples.size() / 2;
        const double seconds = static_cast<double>(frames) / static_cast<double>(decoded->rate);
        if (seconds > LONGEST_SECONDS)
            return rhombel_core::fail("{}: the file lasts {}; files of up to {} can be compared",
                                      rhombel_core::one_line(v.path.native()), clock_text(seconds),
                                      clock_text(LONGEST_SECONDS));
        empty.push_back(decoded->samples.size() < 2);
        clips.push_back(resample(decoded->samples, decoded->rate, target));
        paths.push_back(&v.path);
    }
    if (clips.empty()) return rhombel_core::fail("{}: no audio file to compare", set.name);
    std::uint64_t k = clips.front().left.size();
    for (std::size_t i = 0; i < clips.size(); ++i) {
        k = std::min<std::uint64_t>(k, clips[i].left.size());
        // The file is named: the piece's name says nothing of which of its files it is.
        if (clips[i].left.empty())
            return rhombel_core::fail("{}: {}", rhombel_core::one_line(paths[i]->native()),
                                      empty[i] ? "the audio file is empty" : "the audio file is too short to compare");
    }

    // Levels before any gain, kept to work out the gain in dB afterwards.
    std::vector<double> before;
    before.reserve(clips.size());
    for (const auto& c : clips) before.push_back(rms(c));
    std::vector<double> gains_db(clips.size(), 0.0);
    if (matched) {
        std::vector<double> g;
        double p_all = 0.0;
        for (const auto& c : clips) {
            const double a = clips::a_weighted_db(c, rate);
            // Brings each clip to -26 dB A-weighted; the scaling below then moves all by one
            // factor, so only their differences matter. Clips at -20 and -26 dB get gains 0.501
            // and 1.0; with peaks 0.5 and 0.4 the loudest result is 0.4, so both gains are
            // multiplied by 0.891 / 0.4 = 2.228, to 1.117 and 2.228.
            g.push_back(std::pow(10.0, (-26.0 - a) / 20.0));
            p_all = std::max(p_all, static_cast<double>(peak(c)) * g.back());
        }
        // When every clip is silent there is no peak to scale to, and dividing by it must be
        // avoided.
        if (p_all > 0.0)
            for (double& x : g) x *= 0.8912509381337456 / p_all;
        for (std::size_t i = 0; i < clips.size(); ++i) {
            const auto gf = static_cast<float>(g[i]);
            for (float& v : clips[i].left) v *= gf;
            for (float& v : clips[i].right) v *= gf;
            gains_db[i] = 20.0 * std::log10(rms(clips[i]) / before[i]);
        }
    }

    LoadedPiece piece;
    piece.overviews.reserve(clips.size() + 1);
    for (const auto& c : clips) piece.overviews.push_back(overview({&c}, k));
    if (set.midi_file) {
        std::vector<const clips::Clip*> all;
        all.reserve(clips.size());
        for (const auto& c : clips) all.push_back(&c);
        // Must come before the push_back below: growing `clips` may move its elements and leave
        // the pointers in `all` dangling, and the silent clip would lower the average.
        piece.overviews.push_back(overview(all, k));
        clips.push_back(clips::Clip{std::vector<float>(k, 0.0f), std::vector<float>(k, 0.0f)});
        gains_db.push_back(0.0);
    }
    piece.gains_db = std::move(gains_db);
    auto [engine, control] = clips::ClipEngine::make(std::move(clips), rate);
    piece.engine = std::move(engine);
    piece.control = std::move(control);
    return piece;
}

}  // namespace

rhombel_core::Result<LoadedPiece> load(const Set& set, double rate, bool matched) {
    try {
        // Memory for a piece depends on the length and number of its files, so running out is
        // reported as an ordinary error. Other exceptions pass through.
        return load_unguarded(set, rate, matched);
    } catch (const std::bad_alloc&) {
        return rhombel_core::fail("{}: not enough memory to compare the files", set.name);
    }
}

}  // namespace rhombel::compare
