#include "rhombel_core/loudness/levelled.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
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
constexpr int PASSES = 12;        // the gain looked for under the highest allowed and the kept pass run again aside
constexpr float WORKING = 0.99f;  // a chunk whose smallest gain is below this was limited
constexpr double CEILING_DB = HELD_PEAK_DB;

struct Pass {
    std::vector<float> left, right;
    double smallest_gain = 1.0;
    std::size_t chunks = 0;
    std::size_t limited_chunks = 0;
};

// One limiter run at the held peak over the whole render at the gain `gain_db` into `p`, whose lists are
// reused from pass to pass: the output has the input's length and alignment.
void run_pass(Pass& p, std::span<const float> left, std::span<const float> right, double rate_hz, double gain_db,
              double release_seconds) {
    Limiter lim = Limiter::with_release(rate_hz, static_cast<float>(db_to_gain(CEILING_DB)), release_seconds);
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
    const char* held = !loud_as_it_goes     ? ""
                       : most_limiting_held ? " (as loud as it goes with its peaks held to the limiter's most)"
                                            : " (as loud as it goes: more gain makes it no louder, the limiter "
                                              "holding the level down after each peak)";
    return fmt::format("{} LUFS, true peak {} dB ({} dB from {} LUFS; {}){}", numtext::fixed(after, 1),
                       numtext::fixed(peak, 1, true), numtext::fixed(gain, 1, true), numtext::fixed(before, 1), limiter,
                       held);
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

// A pass's output measured again after it was multiplied by a factor.
struct Scaled {
    double loudness = 0.0;
    double peak = 0.0;
};

// The search's result: the report, and the factor the kept pass's output is to be
// multiplied by (for its true peak, the limiting allowed or the target).
struct Searched {
    Levelled out;
    std::optional<float> scale;
};

// A pass as the search judges it. Every pass runs the limiter at the held peak; its
// output may then be turned down, never up: by what its true peak stands over the held
// peak (the same output, to rounding, as a pass at a ceiling that much lower and a gain
// that much lower). `free` is the loudness it has then, whatever the limiting allowed:
// it alone steers the search. A pass whose gain left after that passes the highest
// allowed is `past` and gives nothing (its limiter took more off than allowed); `value`
// is the loudness of one within the limiting allowed, turned down further where it
// passes the cap the search sets on it (see search).
struct Tried {
    double gain = 0.0;
    PassFigures figures;
    double turn_db = 0.0;  // 0 or less
    double free = 0.0;     // minus infinity when nothing measured
    double value = 0.0;    // minus infinity when nothing measured
    bool past = false;
};

// How far a pass's turned-down true peak stays under the held peak: rounding of the
// products never lifts it over.
constexpr double HOLD_MARGIN_DB = 0.001;
// The largest step up in gain toward a target not yet reached: the loudness can fall as
// the gain rises (past some gain the limiter's release holds the level down after each
// hit), so a long step could pass over the loudest gain.
constexpr double STEP_UP_DB = 6.0;
// The search for the loudest result ends once the gains on either side of the loudest
// pass are this close together (near its crest the loudness hardly moves with the gain),
// or both give a result within the tolerance of it.
constexpr double CREST_SPREAD_DB = 1.0;
// How near the target a result must come.
constexpr double TOLERANCE_LU = 0.05;
// How far under the loudest pass a higher one must come out before the climb toward the
// target ends: the true peak moving from one hit to another shifts a result by up to
// about a decibel.
constexpr double FALL_LU = 1.0;
// Once a pass goes past the highest gain allowed, the gain under it is looked for by
// halving the step below it, at most this many times and until the step is this short.
constexpr int CAP_HALVINGS = 6;
constexpr double CAP_SPREAD_DB = 0.1;
// The most limiting the programs allow of their own, where the search starts.
constexpr double OWN_MOST_LIMITING_DB = 12.0;
constexpr double INF = std::numeric_limits<double>::infinity();

// The gain of the next pass, from the passes so far (sorted by gain) and their `free`
// loudness, or nothing when the search is over: a target passed is approached by
// bisection and secant between the passes on either side of it; one not reached yet is
// climbed toward, at most STEP_UP_DB at a time; and once a higher gain came out clearly
// quieter, the loudest gain is searched for between the passes on either side of the
// loudest so far, by golden sections.
std::optional<double> next_gain(const std::vector<Tried>& tried, double target) {
    constexpr double SLIVER = 0.001;
    const auto past = std::ranges::find_if(tried, [&](const Tried& t) { return t.free > target; });
    if (past != tried.end()) {
        if (past == tried.begin()) {
            // Nothing tried below: down by the excess over the slope to the next pass up.
            double slope = 1.0;
            if (std::next(past) != tried.end() && std::isfinite(std::next(past)->free) &&
                std::next(past)->gain - past->gain > SLIVER)
                slope =
                    std::clamp((std::next(past)->free - past->free) / (std::next(past)->gain - past->gain), 0.25, 1.0);
            return past->gain - (past->free - target) / slope;
        }
        const Tried& lo = *std::prev(past);
        if (past->gain - lo.gain < SLIVER) return std::nullopt;
        double next = (lo.gain + past->gain) / 2.0;
        if (std::isfinite(lo.free)) {
            const double secant = lo.gain + (target - lo.free) * (past->gain - lo.gain) / (past->free - lo.free);
            // Near the loudness gate a small step can move the measure far: a secant
            // outside the bracket is replaced by its midpoint.
            if (secant > lo.gain && secant < past->gain) next = secant;
        }
        return next;
    }

    const auto best = std::ranges::max_element(tried, {}, &Tried::free);
    const Tried& top = tried.back();
    if (!(best->free - top.free > FALL_LU)) {
        // Up toward the target. A pass whose true peak falls on another hit than the one
        // below it can come out a little quieter on the way: the climb goes on until it
        // has clearly fallen.
        if (!std::isfinite(top.free)) return top.gain + STEP_UP_DB;
        double slope = 1.0;
        if (tried.size() > 1) {
            const Tried& below = tried[tried.size() - 2];
            if (std::isfinite(below.free) && top.gain - below.gain > SLIVER)
                slope = std::clamp((top.free - below.free) / (top.gain - below.gain), 0.25, 1.0);
        }
        return top.gain + std::min((target - top.free) / slope, STEP_UP_DB);
    }

    // The loudest lies between the loudest pass's neighbours (below the lowest pass, as
    // far down as a step up).
    const double b = best->gain;
    const double a = best == tried.begin() ? b - STEP_UP_DB : std::prev(best)->gain;
    const double c = std::next(best)->gain;
    const bool flat = best != tried.begin() && std::prev(best)->free >= best->free - TOLERANCE_LU &&
                      std::next(best)->free >= best->free - TOLERANCE_LU;
    if (c - a < CREST_SPREAD_DB || flat) return std::nullopt;
    constexpr double SECTION = 0.381966;  // 2 - the golden ratio
    return c - b > b - a ? b + SECTION * (c - b) : b - SECTION * (b - a);
}

// The loudness search over passes run by `run_pass(gain_db)`, each a limiter run at the
// held peak that gives a Result<PassFigures> and leaves its output as the one kept;
// `measure(factor)` gives the Scaled figures of the kept output multiplied by `factor`.
// `before` and `p0` are the input's loudness and true peak.
//
// A larger allowance never ends quieter. The passes are chosen by their `free` loudness
// alone, so that every allowance tries the same gains in the same order, and each gives
// a larger allowance at least as much as a smaller one. Under the least gain that went
// past the highest allowed, the gain is looked for by halving, every pass there capped:
// where a smaller allowance goes past at a gain that a larger one keeps, all it finds
// under that gain stays as quiet as what the larger one has. The result is the loudest
// pass within the limiting allowed, or the least gain that reaches the target.
template <class RunPass, class Measure>
Result<Searched> search(double before, double p0, double target_lufs, double most_limiting_db, RunPass&& run_pass,
                        Measure&& measure) {
    Searched s;
    Levelled& out = s.out;
    out.before = before;
    // The highest gain allowed: the one at which the limiter would take the most allowed
    // off the true peak to hold it at the ceiling.
    const double gain_max = most_limiting_db + CEILING_DB - p0;
    const auto judge = [&](double gain, const PassFigures& f, double cap) {
        Tried t{gain, f, 0.0, -INF, -INF, false};
        if (f.peak > CEILING_DB) t.turn_db = CEILING_DB - HOLD_MARGIN_DB - f.peak;
        if (std::isfinite(f.loudness)) t.free = f.loudness + t.turn_db;
        t.past = !std::isnan(gain_max) && gain_max - gain < t.turn_db;
        if (!t.past && std::isfinite(f.loudness)) {
            t.value = t.free;
            if (t.value > cap) {
                t.turn_db += cap - t.value;
                t.value = cap;
            }
        }
        return t;
    };

    std::vector<Tried> tried;  // by gain
    // The first pass: the plain miss, at most the programs' own allowance above the gain
    // that holds the true peak (far above it the limiter's release can hold everything
    // down alike, and the climb would not find its way back).
    double gain = std::min(target_lufs - before, OWN_MOST_LIMITING_DB + CEILING_DB - p0);
    double kept_gain = gain;  // the pass whose output the run holds
    const auto run = [&](double g, double cap) -> Result<Tried> {
        const Result<PassFigures> pass = run_pass(g);
        if (!pass) return std::unexpected(pass.error());
        kept_gain = g;
        const Tried t = judge(g, *pass, cap);
        tried.insert(std::ranges::upper_bound(tried, g, {}, &Tried::gain), t);
        return t;
    };
    for (int n = 1; n <= PASSES; ++n) {
        const Result<Tried> t = run(gain, INF);
        if (!t) return std::unexpected(t.error());
        if (std::fabs(t->free - target_lufs) < TOLERANCE_LU) break;
        const std::optional<double> next = next_gain(tried, target_lufs);
        if (!next) break;
        gain = *next;
    }

    // Under the least gain that went past the highest allowed, down to the pass below it
    // (or from the gain that brings the true peak to the held peak, when there is none),
    // the gain is looked for by halving. What a pass there gives is capped at the loudest
    // of the passes above (`kept_so_far`), or at the `free` loudness of the pass above it
    // that went past where that is louder: a larger allowance that keeps that pass has it.
    // Once the cap comes down to the loudest above, nothing more is to be found there.
    const auto first_past = std::ranges::find_if(tried, &Tried::past);
    if (first_past != tried.end()) {
        const double kept_so_far = std::ranges::max_element(tried, {}, &Tried::value)->value;
        double high = first_past->gain;
        double cap = std::max(kept_so_far, first_past->free);
        std::optional<double> low;
        if (first_past != tried.begin()) low = std::prev(first_past)->gain;
        const int passes = CAP_HALVINGS + (low ? 0 : 1);
        for (int k = 0; k < passes && cap > kept_so_far; ++k) {
            if (low && high - *low <= CAP_SPREAD_DB) break;
            const Result<Tried> t = run(low ? (*low + high) / 2.0 : CEILING_DB - p0, cap);
            if (!t) return std::unexpected(t.error());
            if (!t->past) {
                low = t->gain;
            } else {
                if (!low) break;
                high = t->gain;
                cap = std::min(cap, std::max(kept_so_far, t->free));
            }
        }
    }

    // The pass to keep: the least gain that reaches the target, turned down onto it
    // when it passes it by more than the tolerance; else the loudest, the least gain of
    // those as loud, as loud as it goes within the limiting allowed.
    const double loudest = std::ranges::max_element(tried, {}, &Tried::value)->value;
    Tried kept;
    if (loudest > target_lufs - TOLERANCE_LU) {
        kept = *std::ranges::find_if(tried, [&](const Tried& t) { return t.value > target_lufs - TOLERANCE_LU; });
        if (kept.value >= target_lufs + TOLERANCE_LU) {
            kept.turn_db += target_lufs - kept.value;
            kept.value = target_lufs;
        }
    } else {
        kept = *std::ranges::find_if(tried, [&](const Tried& t) { return t.value == loudest; });
        out.loud_as_it_goes = true;
        // Held by the limiting allowed when a pass that went past it came out louder; else
        // more gain made it no louder.
        out.most_limiting_held =
            std::ranges::any_of(tried, [&](const Tried& t) { return t.past && t.free > kept.value + TOLERANCE_LU; });
    }
    PassFigures figures = kept.figures;
    if (kept.gain != kept_gain) {
        const Result<PassFigures> pass = run_pass(kept.gain);
        if (!pass) return std::unexpected(pass.error());
        figures = *pass;
    }
    out.gain = kept.gain + kept.turn_db;
    out.reduction = figures.chunks == 0 ? 0.0 : reduction_db(figures.smallest_gain);
    out.limited =
        figures.chunks == 0 ? 0.0 : static_cast<double>(figures.limited_chunks) / static_cast<double>(figures.chunks);
    out.after = figures.loudness;
    out.peak = figures.peak;
    if (kept.turn_db < 0.0) {
        // The figures of the samples as they are written.
        s.scale = static_cast<float>(db_to_gain(kept.turn_db));
        const Result<Scaled> scaled = measure(*s.scale);
        if (!scaled) return std::unexpected(scaled.error());
        out.after = scaled->loudness;
        out.peak = scaled->peak;
    }
    return s;
}

}  // namespace

std::optional<Levelled> level_to_trial(std::span<float> left, std::span<float> right, double rate_hz,
                                       double target_lufs, double most_limiting_db, double release_seconds) {
    const double before = integrated(left, right, rate_hz);
    if (!std::isfinite(before)) return std::nullopt;
    const double p0 = fine_true_peak_db(left, right);

    Pass pass;
    const auto run = [&](double gain) -> Result<PassFigures> {
        run_pass(pass, left, right, rate_hz, gain, release_seconds);
        return PassFigures{pass.smallest_gain, pass.chunks, pass.limited_chunks,
                           integrated(pass.left, pass.right, rate_hz), fine_true_peak_db(pass.left, pass.right)};
    };
    const auto measure = [&](float factor) -> Result<Scaled> {
        scale(pass.left, factor);
        scale(pass.right, factor);
        return Scaled{integrated(pass.left, pass.right, rate_hz), fine_true_peak_db(pass.left, pass.right)};
    };
    const Result<Searched> s = search(before, p0, target_lufs, most_limiting_db, run, measure);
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
// it: the left channel read through, then the right; of its samples multiplied by
// `factor` (a float product) where there is one.
Result<double> stored_true_peak(LevelStore& store, Track track, float left_peak, float right_peak,
                                std::vector<float>& x, std::optional<float> factor = {}) {
    // A positive factor keeps the order of magnitudes, so the largest product is the
    // product of the largest.
    if (factor) {
        left_peak *= *factor;
        right_peak *= *factor;
    }
    const auto scan = [&](int channel, float start) -> Result<float> {
        FinePeakScan channel_scan(start);
        for (std::size_t b = 0; b < blocks_of(store); ++b) {
            const std::span<float> in(x.data(), frames_in(store, b));
            if (auto s = store.read(track, channel, b, in); !s) return std::unexpected(s.error());
            if (factor) scale(in, *factor);
            channel_scan.add(in);
        }
        channel_scan.finish();
        return channel_scan.found();
    };
    const Result<float> left = scan(0, left_peak);
    if (!left) return std::unexpected(left.error());
    const Result<float> right = scan(1, std::max(*left, right_peak));
    if (!right) return std::unexpected(right.error());
    return peak_db(*right);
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
    const auto run = [&](double gain_db) -> Result<PassFigures> {
        Limiter lim = Limiter::with_release(rate_hz, static_cast<float>(db_to_gain(CEILING_DB)), release_seconds);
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
    // The Pass track multiplied by a factor, as the writers' reader gives it.
    const auto measure = [&](float factor) -> Result<Scaled> {
        const auto figures = track_figures(store, Track::Pass, rate_hz, factor, out_left, out_right);
        if (!figures) return std::unexpected(figures.error());
        const auto peak =
            stored_true_peak(store, Track::Pass, figures->left_peak, figures->right_peak, out_left, factor);
        if (!peak) return std::unexpected(peak.error());
        return Scaled{figures->loudness, *peak};
    };
    Result<Searched> s = search(before, *p0, target_lufs, most_limiting_db, run, measure);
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
