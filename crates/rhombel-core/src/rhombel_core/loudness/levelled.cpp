#include "rhombel_core/loudness/levelled.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "rhombel_core/db.hpp"
#include "rhombel_core/loudness/integrated.hpp"
#include "rhombel_core/loudness/limiter.hpp"
#include "rhombel_core/loudness/true_peak.hpp"

namespace rhombel_core::loudness {

namespace {

constexpr std::size_t kChunk = 256;
constexpr int kPasses = 8;
constexpr float kWorking = 0.99f;  // a chunk whose smallest gain is below this was limited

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
    for (std::size_t at = 0; at < frames; at += kChunk) {
        const std::size_t n = std::min(kChunk, frames - at);
        const float s = lim.process(std::span(p.left).subspan(at, n), std::span(p.right).subspan(at, n), g, g);
        if (s < smallest) smallest = s;
        if (s < kWorking) ++p.limited_chunks;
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
    const std::string limiter = reduction < 0.05 ? std::string("no limiting")
                                                 : fmt::format("limiter up to {:.1f} dB, at work {:.0f}% of the time",
                                                               reduction, limited * 100.0);
    return fmt::format("{:.1f} LUFS, true peak {:+.1f} dB ({:+.1f} dB from {:.1f} LUFS; {}){}", after, peak, gain,
                       before, limiter,
                       loud_as_it_goes ? " (as loud as it goes with its peaks held to the limiter's most)" : "");
}

std::optional<Levelled> level_to_trial(std::span<float> left, std::span<float> right, double rate_hz,
                                       double target_lufs, double most_limiting_db, double release_seconds) {
    Levelled out;
    out.before = integrated(left, right, rate_hz);
    if (!std::isfinite(out.before)) return std::nullopt;

    const double p0 = true_peak_db(left, right);
    // The gain at which the limiter would take the most allowed off the true peak to
    // hold it at -1 dB.
    const double gain_max = most_limiting_db - 1.0 - p0;
    const auto capped = [&](double g) { return std::isnan(gain_max) ? g : std::min(g, gain_max); };

    double gain = capped(target_lufs - out.before);
    double ceiling_db = -1.0;
    double prev_gain = gain, prev_loudness = out.before;
    Pass pass;
    double loudness = 0.0, peak = 0.0;
    for (int n = 1; n <= kPasses; ++n) {
        run_pass(pass, left, right, rate_hz, gain, ceiling_db, release_seconds);
        out.reduction = pass.chunks == 0 ? -0.0 : -gain_to_db(std::max(pass.smallest_gain, 1e-6));
        out.limited =
            pass.chunks == 0 ? 0.0 : static_cast<double>(pass.limited_chunks) / static_cast<double>(pass.chunks);
        loudness = integrated(pass.left, pass.right, rate_hz);
        peak = true_peak_db(pass.left, pass.right);
        const double over = peak + 1.0;

        double slope = 1.0;
        if (n > 1 && std::fabs(gain - prev_gain) > 0.001)
            slope = std::clamp((loudness - prev_loudness) / (gain - prev_gain), 0.25, 1.0);

        const double miss = target_lufs - loudness;
        out.gain = gain;
        if (std::fabs(miss) < 0.05 && over <= 0.0) break;

        double next = gain;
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
        }
        if (over > 0.0) ceiling_db -= over + 0.02;
        if (n == kPasses) {
            out.gain = next;  // computed for a ninth pass that never runs
            break;
        }
        prev_gain = gain;
        prev_loudness = loudness;
        gain = next;
    }

    if (peak > -1.0) {
        const double over = peak + 1.0;
        const auto factor = static_cast<float>(db_to_gain(-1.0 - peak));
        scale(pass.left, factor);
        scale(pass.right, factor);
        peak = -1.0;
        loudness -= over;
    }
    std::copy(pass.left.begin(), pass.left.end(), left.begin());
    std::copy(pass.right.begin(), pass.right.end(), right.begin());
    out.after = loudness;
    out.peak = peak;
    return out;
}

}  // namespace rhombel_core::loudness
