#include "rhombel_core/loudness/levelled.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "rhombel_core/db.hpp"
#include "rhombel_core/loudness/integrated.hpp"
#include "rhombel_core/loudness/limiter.hpp"
#include "rhombel_core/loudness/true_peak.hpp"
#include "rhombel_core/numtext.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel_core::loudness {

namespace {

constexpr std::size_t CHUNK = 256;
constexpr int PASSES = 8;
constexpr float WORKING = 0.99f;  // a chunk whose smallest gain is below this was limited
constexpr double CEILING_DB = HELD_PEAK_DB;

struct Pass {
    std::vector<float> left, right;
    double smallest_gain = 1.0;
    std::size_t chunks = 0;
    std::size_t limited_chunks = 0;
};

// One limiter run over the whole render at the gain `gain_db` into `p`, whose lists are
// reused from pass to pass: the output has the input's length and alignment.
void run_pass(Pass& p, std::span<const float> left, std::span<const float> right, double rate_hz, double gain_db,
              double ceiling_db, double release_seconds) {
    Limiter lim = Limiter::with_release(rate_hz, static_cast<float>(db_to_gain(ceiling_db)), release_seconds);
    const std::size_t look = lim.lookahead();
    const std::size_t common = std::min(left.size(), right.size());
    p.chunks = 0;
    p.limited_chunks = 0;
    // Room for the look-ahead's tail from the start: growing the lists afterwards would
    // hold a channel three times over while it moves.
    p.left.reserve(left.size() + look);
    p.right.reserve(right.size() + look);
    p.left.assign(left.begin(), left.end());
    p.right.assign(right.begin(), right.end());
    p.left.resize(left.size() + look, 0.0f);
    p.right.resize(right.size() + look, 0.0f);

    const auto g = static_cast<float>(db_to_gain(gain_db));
    float smallest = 1.0f;
    const std::size_t frames = common + look;
    for (std::size_t at = 0; at < frames; at += CHUNK) {
        const std::size_t n = std::min(CHUNK, frames - at);
        const float s = lim.process(std::span(p.left).subspan(at, n), std::span(p.right).subspan(at, n), g, g);
        if (s < smallest) smallest = s;
        if (s < WORKING) ++p.limited_chunks;
        ++p.chunks;
    }
    p.smallest_gain = smallest;

    // Drop the look-ahead from the processed frames; surplus frames of the longer
    // channel keep their input values.
    for (auto* ch : {&p.left, &p.right}) {
        const std::size_t len = ch->size() - look;
        std::copy(ch->begin() + static_cast<std::ptrdiff_t>(look),
                  ch->begin() + static_cast<std::ptrdiff_t>(common + look), ch->begin());
        ch->resize(len);
    }
    std::copy(left.begin() + static_cast<std::ptrdiff_t>(common), left.end(),
              p.left.begin() + static_cast<std::ptrdiff_t>(common));
    std::copy(right.begin() + static_cast<std::ptrdiff_t>(common), right.end(),
              p.right.begin() + static_cast<std::ptrdiff_t>(common));
}

void scale(std::span<float> x, float factor) noexcept {
    for (float& v : x) v *= factor;
}

}  // namespace

std::string Levelled::says() const {
    const std::string limiter = reduction < 0.05
                                    ? std::string("no limiting")
                                    : fmt::format("limiter up to {} dB, at work {}% of the time",
                                                  numtext::fixed(reduction, 1), numtext::fixed(limited * 100.0, 0));
    return fmt::format("{} LUFS, true peak {} dB ({} dB from {} LUFS; {}){}", numtext::fixed(after, 1),
                       numtext::fixed(peak, 1, true), numtext::fixed(gain, 1, true), numtext::fixed(before, 1), limiter,
                       loud_as_it_goes ? " (as loud as it goes with its peaks held to the limiter's most)" : "");
}

namespace {

// What one pass gives the search: its limiter's figures and its output's loudness and
// true peak.
struct PassFigures {
    double smallest_gain = 1.0;
    std::size_t chunks = 0;
    std::size_t limited_chunks = 0;
    double loudness = 0.0;
    double peak = 0.0;
};

// The search's result: the report, and the factor the last pass's output is to be
// multiplied by (when its true peak came out over -1 dB).
struct Searched {
    Levelled out;
    std::optional<float> scale;
};

// The loudness search over passes run by `run_pass(gain_db, ceiling_db)`, which gives a
// Result<PassFigures>; `before` and `p0` are the input's loudness and true peak.
template <class RunPass>
Result<Searched> search(double before, double p0, double target_lufs, double most_limiting_db, RunPass&& run_pass) {
    Searched s;
    Levelled& out = s.out;
    out.before = before;
    // The gain at which the limiter would take the most allowed off the true peak to
    // hold it at the ceiling.
    const double gain_max = most_limiting_db + CEILING_DB - p0;
    const auto capped = [&](double g) { return std::isnan(gain_max) ? g : std::min(g, gain_max); };

    double gain = capped(target_lufs - out.before);
    double ceiling_db = CEILING_DB;
    double prev_gain = gain, prev_loudness = out.before;
    double loudness = 0.0, peak = 0.0;
    // The gains known to fall short of the target (the highest) and to pass it (the
    // lowest) at the present ceiling: a step outside them goes halfway between instead.
    // Near the loudness gate a small step in gain can move the measure far, or leave
    // nothing to measure.
    constexpr double NONE = std::numeric_limits<double>::infinity();
    double short_at = -NONE, past_at = NONE;
    // The measured pass nearest the target, for a search whose last pass measured nothing.
    std::optional<std::pair<double, double>> nearest;  // gain and ceiling
    double nearest_miss = 0.0;
    const auto apply = [&](const PassFigures& pass) {
        out.reduction = pass.chunks == 0 ? -0.0 : -gain_to_db(std::max(pass.smallest_gain, 1e-6));
        out.limited =
            pass.chunks == 0 ? 0.0 : static_cast<double>(pass.limited_chunks) / static_cast<double>(pass.chunks);
        loudness = pass.loudness;
        peak = pass.peak;
    };
    for (int n = 1; n <= PASSES; ++n) {
        const Result<PassFigures> pass = run_pass(gain, ceiling_db);
        if (!pass) return std::unexpected(pass.error());
        apply(*pass);
        out.gain = gain;
        const double over = peak - CEILING_DB;
        double next = gain;

        if (!std::isfinite(loudness)) {
            // Turned down so far that every block falls under the gate: louder, but not
            // past a gain that measured.
            short_at = std::max(short_at, gain);
            next = past_at < NONE ? (gain + past_at) / 2.0 : capped(gain + 6.0);
        } else {
            const double miss = target_lufs - loudness;
            if (!nearest || std::fabs(miss) < nearest_miss) {
                nearest = std::pair(gain, ceiling_db);
                nearest_miss = std::fabs(miss);
            }
            if (std::fabs(miss) < 0.05 && over <= 0.0) break;
            if (miss > 0.0)
                short_at = std::max(short_at, gain);
            else
                past_at = std::min(past_at, gain);

            double slope = 1.0;
            if (n > 1 && std::fabs(gain - prev_gain) > 0.001)
                slope = std::clamp((loudness - prev_loudness) / (gain - prev_gain), 0.25, 1.0);

            if (miss > 0.0 && gain + miss > gain_max) {
                // A pass below the highest gain tries that gain next: only a pass run at it
                // can show that the target lies beyond the limiting allowed.
                if (gain < gain_max - 0.001) {
                    next = gain_max;
                } else {
                    out.loud_as_it_goes = true;
                    if (over <= 0.0) break;
                }
            } else {
                next = capped(gain + miss / slope);
                if (short_at > -NONE && past_at < NONE && !(next > short_at && next < past_at))
                    next = (short_at + past_at) / 2.0;
            }
            prev_gain = gain;
            prev_loudness = loudness;
        }
        if (over > 0.0) {
            ceiling_db -= over + 0.02;
            short_at = -NONE;
            past_at = NONE;
        }
        if (n == PASSES) break;
        gain = next;
    }
    if (!std::isfinite(loudness) && nearest) {
        // The last pass measured nothing: the output is the measured pass nearest the
        // target, run again.
        const Result<PassFigures> pass = run_pass(nearest->first, nearest->second);
        if (!pass) return std::unexpected(pass.error());
        apply(*pass);
        out.gain = nearest->first;
    }

    if (peak > CEILING_DB) {
        const double over = peak - CEILING_DB;
        s.scale = static_cast<float>(db_to_gain(CEILING_DB - peak));
        peak = CEILING_DB;
        loudness -= over;
    }
    out.after = loudness;
    out.peak = peak;
    return s;
}

}  // namespace

std::optional<Levelled> level_to_trial(std::span<float> left, std::span<float> right, double rate_hz,
                                       double target_lufs, double most_limiting_db, double release_seconds) {
    const double before = integrated(left, right, rate_hz);
    if (!std::isfinite(before)) return std::nullopt;
    const double p0 = fine_true_peak_db(left, right);

    Pass pass;
    const auto run = [&](double gain, double ceiling_db) -> Result<PassFigures> {
        run_pass(pass, left, right, rate_hz, gain, ceiling_db, release_seconds);
        return PassFigures{pass.smallest_gain, pass.chunks, pass.limited_chunks,
                           integrated(pass.left, pass.right, rate_hz), fine_true_peak_db(pass.left, pass.right)};
    };
    const Result<Searched> s = search(before, p0, target_lufs, most_limiting_db, run);
    if (s->scale) {
        scale(pass.left, *s->scale);
        scale(pass.right, *s->scale);
    }
    std::copy(pass.left.begin(), pass.left.end(), left.begin());
    std::copy(pass.right.begin(), pass.right.end(), right.begin());
    return s->out;
}

namespace {

using Track = LevelStore::Track;

// The frames of block `b` of a store: the last block holds only what is left.
std::size_t frames_in(const LevelStore& store, std::size_t b) {
    return std::min(store.block_frames(), store.frames() - b * store.block_frames());
}

std::size_t blocks_of(const LevelStore& store) {
    return (store.frames() + store.block_frames() - 1) / store.block_frames();
}

// A track's loudness and the largest sample of each channel, in one read.
struct TrackFigures {
    double loudness = 0.0;
    float left_peak = 0.0f;
    float right_peak = 0.0f;
};

// The figures of a track read a block at a time into `left` and `right` (a block each),
// its largest samples as stored and its loudness of the samples multiplied by `factor`
// where there is one (a float product, as a gain applied in place gives them).
Result<TrackFigures> track_figures(LevelStore& store, Track track, double rate_hz, std::optional<float> factor,
                                   std::vector<float>& left, std::vector<float>& right) {
    LoudnessMeter meter(rate_hz);
    TrackFigures figures;
    for (std::size_t b = 0; b < blocks_of(store); ++b) {
        const std::size_t n = frames_in(store, b);
        const std::span<float> l(left.data(), n), r(right.data(), n);
        if (auto s = store.read(track, 0, b, l); !s) return std::unexpected(s.error());
        if (auto s = store.read(track, 1, b, r); !s) return std::unexpected(s.error());
        figures.left_peak = largest_sample(figures.left_peak, l);
        figures.right_peak = largest_sample(figures.right_peak, r);
        if (factor) {
            scale(l, *factor);
            scale(r, *factor);
        }
        meter.add(l, r);
    }
    figures.loudness = meter.integrated();
    return figures;
}

// The true peak of a track whose largest samples are known, as fine_true_peak_db measures
// it: the left channel read through, then the right.
Result<double> stored_true_peak(LevelStore& store, Track track, float left_peak, float right_peak,
                                std::vector<float>& x) {
    FinePeakScan left(left_peak);
    for (std::size_t b = 0; b < blocks_of(store); ++b) {
        const std::span<float> in(x.data(), frames_in(store, b));
        if (auto s = store.read(track, 0, b, in); !s) return std::unexpected(s.error());
        left.add(in);
    }
    left.finish();
    FinePeakScan right(std::max(left.found(), right_peak));
    for (std::size_t b = 0; b < blocks_of(store); ++b) {
        const std::span<float> in(x.data(), frames_in(store, b));
        if (auto s = store.read(track, 1, b, in); !s) return std::unexpected(s.error());
        right.add(in);
    }
    right.finish();
    return peak_db(right.found());
}

}  // namespace

Result<std::optional<StoredLevel>> level_stored(LevelStore& store, double rate_hz, double target_lufs,
                                                double most_limiting_db, double release_seconds) {
    const std::size_t block = store.block_frames();
    if (block == 0 || block % CHUNK != 0) abort_with("level_stored: blocks must be whole limiter chunks");
    const std::size_t frames = store.frames();
    const std::size_t blocks = blocks_of(store);
    std::vector<float> in_left(block), in_right(block), out_left(block), out_right(block);

    // The input's loudness and largest samples.
    const auto input = track_figures(store, Track::Sound, rate_hz, std::nullopt, in_left, in_right);
    if (!input) return std::unexpected(input.error());
    const double before = input->loudness;
    if (!std::isfinite(before)) return std::optional<StoredLevel>();
    const Result<double> p0 = stored_true_peak(store, Track::Sound, input->left_peak, input->right_peak, in_left);
    if (!p0) return std::unexpected(p0.error());

    // One pass: the limiter run over the sound into the Pass track (the look-ahead's delay
    // taken off, so that the output keeps the input's timing), measured as it is written.
    const auto run = [&](double gain_db, double ceiling_db) -> Result<PassFigures> {
        Limiter lim = Limiter::with_release(rate_hz, static_cast<float>(db_to_gain(ceiling_db)), release_seconds);
        const std::size_t look = lim.lookahead();
        const auto g = static_cast<float>(db_to_gain(gain_db));
        PassFigures figures;
        float smallest = 1.0f;
        LoudnessMeter meter(rate_hz);
        float out_left_peak = 0.0f, out_right_peak = 0.0f;
        std::size_t loaded = blocks;  // the input block in in_left/in_right
        std::size_t written = 0;      // output frames written or waiting in out_left/out_right
        std::array<float, CHUNK> l{}, r{};
        for (std::size_t at = 0; at < frames + look; at += CHUNK) {
            const std::size_t n = std::min(CHUNK, frames + look - at);
            // The chunk's input: the sound, then silence to run the look-ahead out.
            const std::size_t have = at < frames ? std::min(n, frames - at) : 0;
            if (have > 0 && at / block != loaded) {
                loaded = at / block;
                const std::size_t m = frames_in(store, loaded);
                if (auto s = store.read(Track::Sound, 0, loaded, std::span(in_left.data(), m)); !s)
                    return std::unexpected(s.error());
                if (auto s = store.read(Track::Sound, 1, loaded, std::span(in_right.data(), m)); !s)
                    return std::unexpected(s.error());
            }
            const std::size_t offset = at % block;
            std::copy_n(in_left.begin() + static_cast<std::ptrdiff_t>(offset), have, l.begin());
            std::copy_n(in_right.begin() + static_cast<std::ptrdiff_t>(offset), have, r.begin());
            std::fill(l.begin() + static_cast<std::ptrdiff_t>(have), l.end(), 0.0f);
            std::fill(r.begin() + static_cast<std::ptrdiff_t>(have), r.end(), 0.0f);
            const float s = lim.process(std::span(l).first(n), std::span(r).first(n), g, g);
            if (s < smallest) smallest = s;
            if (s < WORKING) ++figures.limited_chunks;
            ++figures.chunks;

            // Frame `at + j` of the limiter's output is frame `at + j - look` of the pass.
            for (std::size_t j = 0; j < n; ++j) {
                if (at + j < look || written == frames) continue;
                out_left[written % block] = l[j];
                out_right[written % block] = r[j];
                ++written;
                if (written % block != 0 && written != frames) continue;
                const std::size_t b = (written - 1) / block;
                const std::size_t m = frames_in(store, b);
                const std::span<const float> ol(out_left.data(), m), orr(out_right.data(), m);
                meter.add(ol, orr);
                out_left_peak = largest_sample(out_left_peak, ol);
                out_right_peak = largest_sample(out_right_peak, orr);
                if (auto w = store.write(Track::Pass, 0, b, ol); !w) return std::unexpected(w.error());
                if (auto w = store.write(Track::Pass, 1, b, orr); !w) return std::unexpected(w.error());
            }
        }
        figures.smallest_gain = smallest;
        figures.loudness = meter.integrated();
        const Result<double> peak = stored_true_peak(store, Track::Pass, out_left_peak, out_right_peak, out_left);
        if (!peak) return std::unexpected(peak.error());
        figures.peak = *peak;
        return figures;
    };
    Result<Searched> s = search(before, *p0, target_lufs, most_limiting_db, run);
    if (!s) return std::unexpected(s.error());
    return std::optional<StoredLevel>(StoredLevel{s->out, s->scale});
}

Result<StoredFigures> measure_stored(LevelStore& store, Track track, double rate_hz) {
    std::vector<float> left(store.block_frames()), right(store.block_frames());
    const auto figures = track_figures(store, track, rate_hz, std::nullopt, left, right);
    if (!figures) return std::unexpected(figures.error());
    const auto peak = stored_true_peak(store, track, figures->left_peak, figures->right_peak, left);
    if (!peak) return std::unexpected(peak.error());
    return StoredFigures{figures->loudness, *peak};
}

Result<double> integrated_stored(LevelStore& store, Track track, double rate_hz, std::optional<float> factor) {
    std::vector<float> left(store.block_frames()), right(store.block_frames());
    const auto figures = track_figures(store, track, rate_hz, factor, left, right);
    if (!figures) return std::unexpected(figures.error());
    return figures->loudness;
}

}  // namespace rhombel_core::loudness
