/*
 * Resamples an upright view in two passes, across and then down, weighting source pixels by a
 * cubic kernel. `taps_for` works out, for each output column and row of the window, which source
 * samples count and how much. `scale` then walks the output rows; its `line` lambda filters a
 * source line across when a row first asks for it and keeps it in a small ring for the rows after.
 * Values stay float between the passes and are rounded to bytes once, at the end.
 */
#include "rhombel/video/backdrop/scale.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "rhombel_core/result.hpp"

namespace rhombel::video::backdrop {

namespace {

// Gives 1 at 0 and 0 at 1 and 2, so a picture scaled to its own size comes through unchanged.
// Between 1 and 2 it is negative, for example -0.0625 at 1.5, so filtered values can leave the 0
// to 255 range.
double catmull_rom(double t) {
    t = std::abs(t);
    if (t < 1.0) {
        return (1.5 * t - 2.5) * t * t + 1.0;
    }
    if (t < 2.0) {
        return ((-0.5 * t + 2.5) * t - 4.0) * t + 2.0;
    }
    return 0.0;
}

// The taps of each output index o in [first, first + count) of a scaling from `from` to
// `to` samples: the source indices (clamped to the edge) and their weights, which sum to 1.
struct Taps {
    std::vector<std::size_t> start;  // per output index, into index and weight
    std::vector<std::size_t> count;
    std::vector<std::size_t> index;
    std::vector<float> weight;
    std::size_t widest = 0;
};

Taps taps_for(std::size_t from, std::size_t to, std::size_t first, std::size_t count) {
    Taps t;
    const double ratio = static_cast<double>(to) / static_cast<double>(from);
    const double stretch = ratio < 1.0 ? 1.0 / ratio : 1.0;  // kernel widening when shrinking
    const double support = 2.0 * stretch;
    const auto last = static_cast<std::ptrdiff_t>(from) - 1;
    t.start.reserve(count);
    t.count.reserve(count);
    for (std::size_t o = first; o < first + count; ++o) {
        // Pixel centres lie at half positions in both scales. Going from 4 to 2 samples, `ratio`
        // is 0.5 and `support` 4, so output 0 has its centre at 0.5 and taps -3 to 4.
        const double centre = (static_cast<double>(o) + 0.5) / ratio - 0.5;
        const auto lo = static_cast<std::ptrdiff_t>(std::floor(centre - support)) + 1;
        const auto hi = static_cast<std::ptrdiff_t>(std::floor(centre + support));
        t.start.push_back(t.index.size());
        double sum = 0.0;
        const std::size_t begin = t.weight.size();
        for (std::ptrdiff_t i = lo; i <= hi; ++i) {
            const double wgt = catmull_rom((static_cast<double>(i) - centre) / stretch);
            if (wgt == 0.0) {
                continue;
            }
            // Taps past an edge repeat the edge sample: -3 to 4 in a picture of 4 becomes 0, 0, 0,
            // 0, 1, 2, 3, 3.
            t.index.push_back(static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(i, 0, last)));
            t.weight.push_back(static_cast<float>(wgt));
            sum += wgt;
        }
        if (t.weight.size() == begin) {  // cannot happen with this kernel, but keep a tap
            t.index.push_back(static_cast<std::size_t>(
                std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(std::lround(centre)), 0, last)));
            t.weight.push_back(1.0f);
            sum = 1.0;
        }
        // The sampled kernel weights need not add up to 1; without this division flat areas could
        // change brightness.
        for (std::size_t k = begin; k < t.weight.size(); ++k) {
            t.weight[k] = static_cast<float>(t.weight[k] / sum);
        }
        t.count.push_back(t.weight.size() - begin);
        // Indices never decrease within one output, so the first and last give its span.
        std::size_t lo_i = t.index[begin];
        std::size_t hi_i = t.index.back();
        t.widest = std::max(t.widest, hi_i - lo_i + 1);
    }
    return t;
}

}  // namespace

void scale(const Upright& source, std::size_t width, std::size_t height, std::size_t x, std::size_t y, std::size_t w,
           std::size_t h, std::uint8_t* out) {
    if (w == 0 || h == 0) {
        return;
    }
    if (source.base == nullptr || source.width == 0 || source.height == 0 || x + w > width || y + h > height) {
        rhombel_core::abort_with("scale: the window lies outside the scaled picture");
    }
    const Taps across = taps_for(source.width, width, x, w);
    const Taps down = taps_for(source.height, height, y, h);

    // Source lines filtered across, kept in a ring: line r lives in slot r % ring.
    const std::size_t ring = down.widest + 1;
    std::vector<float> lines(ring * w * 4);
    // -1 matches no line, so the slots start empty. With `widest` + 1 slots, the lines of one
    // output row can't push each other out.
    std::vector<std::ptrdiff_t> held(ring, -1);
    auto line = [&](std::size_t r) -> const float* {
        const std::size_t slot = r % ring;
        float* dst = lines.data() + slot * w * 4;
        if (held[slot] == static_cast<std::ptrdiff_t>(r)) {
            return dst;
        }
        // Following the view's signed steps, here and for the pixels below, is what turns or flips
        // the picture.
        const std::uint8_t* row = source.base + static_cast<std::ptrdiff_t>(r) * source.step_y;
        for (std::size_t o = 0; o < w; ++o) {
            float acc[4] = {0, 0, 0, 0};
            const std::size_t s = across.start[o];
            for (std::size_t k = 0; k < across.count[o]; ++k) {
                const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(across.index[s + k]) * source.step_x;
                const float wgt = across.weight[s + k];
                acc[0] += wgt * p[0];
                acc[1] += wgt * p[1];
                acc[2] += wgt * p[2];
                acc[3] += wgt * p[3];
            }
            std::copy_n(acc, 4, dst + o * 4);
        }
        held[slot] = static_cast<std::ptrdiff_t>(r);
        return dst;
    };

    std::vector<float> acc(w * 4);
    for (std::size_t oy = 0; oy < h; ++oy) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        const std::size_t s = down.start[oy];
        for (std::size_t k = 0; k < down.count[oy]; ++k) {
            const float* src = line(down.index[s + k]);
            const float wgt = down.weight[s + k];
            for (std::size_t i = 0; i < w * 4; ++i) {
                acc[i] += wgt * src[i];
            }
        }
        std::uint8_t* dst = out + oy * w * 4;
        for (std::size_t i = 0; i < w * 4; ++i) {
            // Clamping must come before the cast: -3 would wrap to 253.
            dst[i] = static_cast<std::uint8_t>(std::clamp(std::lround(acc[i]), 0L, 255L));
        }
    }
}

}  // namespace rhombel::video::backdrop
