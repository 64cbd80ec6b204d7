/*
 * Picks one strong colour from a photo's RGB bytes. vivid drives the chain: groups samples the
 * pixels into coarse bins, kmeans merges the bins into at most 16 clusters, and the clusters are
 * scored against each other. The winner gives the hue, while its lightness and chroma are pushed
 * into a range that shows up well and then reduced until the colour exists in sRGB. lab and rgb
 * are the two directions of one conversion and must keep matching constants. Nothing is random, so
 * the same bytes give the same colour.
 */
#include "rhombel/video/palette/palette.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace rhombel::video::palette {

namespace {

// The CIE limits between the cube root and the straight part of the Lab curve. KAPPA * EPSILON is
// 8, so both branches of f meet at (8 + 16) / 116 = 6/29 without a jump.
constexpr double EPSILON = 216.0 / 24389.0;
constexpr double KAPPA = 24389.0 / 27.0;
// The D65 white point scaled to Y = 1, which is why Y needs no constant of its own.
constexpr double WHITE_X = 0.95047;
constexpr double WHITE_Z = 1.08883;

// Filled on the first call and then only read; the language makes that first fill happen once even
// with several threads.
const std::array<double, 256>& linear_table() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int c = 0; c < 256; ++c) {
            const double v = c / 255.0;
            // The sRGB curve is straight near black: byte 10 (0.0392) is divided by 12.92, byte 11
            // (0.0431) takes the power.
            t[static_cast<std::size_t>(c)] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table;
}

double f(double t) { return t > EPSILON ? std::cbrt(t) : (KAPPA * t + 16.0) / 116.0; }

double f_inverse(double v) {
    const double cube = v * v * v;
    // The cube is the original value whenever f took its cube root branch, so testing the cube
    // picks the matching branch.
    return cube > EPSILON ? cube : (116.0 * v - 16.0) / KAPPA;
}

// The squared distance; leaving out the root does not change which centre is nearest.
double distance2(const Lab& p, const Lab& q) {
    const double dl = p.l - q.l;
    const double da = p.a - q.a;
    const double db = p.b - q.b;
    return dl * dl + da * da + db * db;
}

double chroma(const Lab& c) { return std::sqrt(c.a * c.a + c.b * c.b); }

// The hue angle in degrees, with atan2's negative half moved up: -90 becomes 270. A pure grey,
// with a and b both 0, gives 0.
double hue(const Lab& c) {
    double h = std::atan2(c.b, c.a) * 180.0 / std::numbers::pi;
    if (h < 0.0) {
        h += 360.0;
    }
    return h;
}

// Tries chroma 5 down to 1 at lightness 60 and hue 250, and takes the first that fits in sRGB.
draw::Rgb fallback() {
    for (int c = 5; c >= 1; --c) {
        const double h = 250.0 * std::numbers::pi / 180.0;
        if (auto colour = rgb({60.0, c * std::cos(h), c * std::sin(h)})) {
            return *colour;
        }
    }
    if (auto grey = rgb({60.0, 0.0, 0.0})) {
        return *grey;
    }
    return {0x80, 0x80, 0x80};
}

}  // namespace

Lab lab(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
    const auto& lin = linear_table();
    const double rl = lin[r];
    const double gl = lin[g];
    const double bl = lin[b];
    // The rows add up to WHITE_X, 1 and WHITE_Z, so equal channels come out with a and b very near
    // 0. Changing one matrix entry would tint every grey.
    const double x = 0.4124564 * rl + 0.3575761 * gl + 0.1804375 * bl;
    const double y = 0.2126729 * rl + 0.7151522 * gl + 0.072175 * bl;
    const double z = 0.0193339 * rl + 0.119192 * gl + 0.9503041 * bl;
    const double fy = f(y);
    return {116.0 * fy - 16.0, 500.0 * (f(x / WHITE_X) - fy), 200.0 * (fy - f(z / WHITE_Z))};
}

std::optional<draw::Rgb> rgb(const Lab& colour) noexcept {
    const double fy = (colour.l + 16.0) / 116.0;
    const double fx = fy + colour.a / 500.0;
    const double fz = fy - colour.b / 200.0;
    const double x = f_inverse(fx) * WHITE_X;
    const double y = f_inverse(fy);
    const double z = f_inverse(fz) * WHITE_Z;
    const double lin[3] = {3.2404542 * x - 1.5371385 * y - 0.4985314 * z, -0.969266 * x + 1.8760108 * y + 0.041556 * z,
                           0.0556434 * x - 0.2040259 * y + 1.0572252 * z};
    std::uint8_t out[3];
    for (int i = 0; i < 3; ++i) {
        // Written as a negated range so that a NaN is refused as well. The small margin admits
        // round-off at the edge of sRGB, which the clamp below then removes.
        if (!(lin[i] >= -0.001 && lin[i] <= 1.001)) {
            return std::nullopt;
        }
        const double c = std::clamp(lin[i], 0.0, 1.0);
        // The inverse of the table's curve: linear 0.5 becomes about 0.7354, which is byte 188.
        const double e = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
        out[i] = static_cast<std::uint8_t>(std::clamp(std::round(e * 255.0), 0.0, 255.0));
    }
    return draw::Rgb{out[0], out[1], out[2]};
}

std::vector<Bin> groups(std::span<const std::uint8_t> bytes, std::size_t& samples) {
    // The step counts pixels though it comes from bytes: 1920 x 1080 pixels are 6,220,800 bytes,
    // giving a step of 17 and 121,977 samples.
    const std::size_t step = std::max<std::size_t>(bytes.size() / 360000, 1);
    struct Sum {
        double l = 0, a = 0, b = 0;
        std::size_t count = 0;
    };
    std::vector<Sum> sums(32768);
    samples = 0;
    for (std::size_t p = 0; p * 3 + 3 <= bytes.size(); p += step) {
        const std::uint8_t r = bytes[p * 3];
        const std::uint8_t g = bytes[p * 3 + 1];
        const std::uint8_t b = bytes[p * 3 + 2];
        const Lab c = lab(r, g, b);
        // The top 5 bits of each channel form the bin number: (255, 128, 0) falls in 31 * 1024 +
        // 16 * 32 + 0 = 32256.
        Sum& s = sums[(std::size_t{r} / 8) * 1024 + (std::size_t{g} / 8) * 32 + std::size_t{b} / 8];
        s.l += c.l, s.a += c.a, s.b += c.b;
        ++s.count;
        ++samples;
    }
    std::vector<Bin> bins;
    for (const Sum& s : sums) {
        if (s.count > 0) {
            const double n = static_cast<double>(s.count);
            bins.push_back({{s.l / n, s.a / n, s.b / n}, n});
        }
    }
    // kmeans relies on this order, as it takes the first bin as its first centre. Bins equal in
    // both keys stay in bin number order.
    std::stable_sort(bins.begin(), bins.end(), [](const Bin& x, const Bin& y) {
        if (x.weight != y.weight) {
            return x.weight > y.weight;
        }
        return x.mean.l < y.mean.l;
    });
    return bins;
}

std::vector<Group> kmeans(const std::vector<Bin>& bins, std::size_t samples) {
    const std::size_t k = std::min<std::size_t>(bins.size(), 16);
    if (k == 0) {
        return {};
    }
    std::vector<Lab> centres{bins[0].mean};
    // The squared distance from each bin to its closest centre so far; it can only shrink as
    // centres are added.
    std::vector<double> nearest(bins.size());
    for (std::size_t i = 0; i < bins.size(); ++i) {
        nearest[i] = distance2(bins[i].mean, centres[0]);
    }
    while (centres.size() < k) {
        std::size_t best = 0;
        double best_score = -1.0;
        for (std::size_t i = 0; i < bins.size(); ++i) {
            // Weighs being far away against being common: squared distance 50 with 1 sample scores
            // 50, squared distance 4 with 100 samples scores 40. A bin already chosen scores 0.
            const double score = nearest[i] * std::sqrt(bins[i].weight);
            if (score >= best_score) {
                best_score = score;
                best = i;
            }
        }
        centres.push_back(bins[best].mean);
        for (std::size_t i = 0; i < bins.size(); ++i) {
            nearest[i] = std::min(nearest[i], distance2(bins[i].mean, centres.back()));
        }
    }
    std::vector<double> weight(k);
    for (int round = 0; round < 10; ++round) {
        std::vector<Lab> sum(k);
        std::fill(weight.begin(), weight.end(), 0.0);
        for (const Bin& bin : bins) {
            std::size_t at = 0;
            double best = distance2(bin.mean, centres[0]);
            for (std::size_t c = 1; c < k; ++c) {
                const double d = distance2(bin.mean, centres[c]);
                if (d < best) {
                    best = d;
                    at = c;
                }
            }
            sum[at].l += bin.mean.l * bin.weight;
            sum[at].a += bin.mean.a * bin.weight;
            sum[at].b += bin.mean.b * bin.weight;
            weight[at] += bin.weight;
        }
        for (std::size_t c = 0; c < k; ++c) {
            // A centre that attracted no bin stays where it was, which avoids dividing by zero.
            if (weight[c] > 0.0) {
                centres[c] = {sum[c].l / weight[c], sum[c].a / weight[c], sum[c].b / weight[c]};
            }
        }
    }
    std::vector<Group> out;
    for (std::size_t c = 0; c < k; ++c) {
        // The weights come from the last round's assignment, made before the centres moved for the
        // last time. Bin weights are sample counts, so the shares add up to 1.
        const double share = samples > 0 ? weight[c] / static_cast<double>(samples) : 0.0;
        if (share > 0.0) {
            out.push_back({centres[c], share});
        }
    }
    return out;
}

draw::Rgb vivid(std::span<const std::uint8_t> bytes) {
    std::size_t samples = 0;
    const std::vector<Bin> bins = groups(bytes, samples);
    const std::vector<Group> all = kmeans(bins, samples);
    std::vector<Group> candidates;
    for (const Group& g : all) {
        // Near-greys are dropped because their hue is mostly noise and would blur the hue families
        // below.
        if (chroma(g.centre) >= 10.0) {
            candidates.push_back(g);
        }
    }
    std::vector<double> family(candidates.size(), 0.0);
    double largest = 0.0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const double h = hue(candidates[i].centre);
        for (const Group& other : candidates) {
            const double d = std::abs(hue(other.centre) - h);
            // Hues lie on a circle: 355 and 5 differ by 350 one way and 10 the other, so they
            // belong together. Each candidate also counts itself.
            if (std::min(d, 360.0 - d) <= 15.0) {
                family[i] += other.share;
            }
        }
        largest = std::max(largest, family[i]);
    }
    const Group* best = nullptr;
    double best_score = 0.0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        // Hues covering under 2% of the samples are passed over, however vivid they are.
        if (family[i] < 0.02) {
            continue;
        }
        const Lab& c = candidates[i].centre;
        // Each part is at most its factor, so 1.0 is the best score. Chroma 40, a family half the
        // largest and lightness 44 give 0.225 + 0.15 + 0.2 = 0.575.
        const double score = 0.45 * std::min(chroma(c) / 80.0, 1.0) + 0.3 * family[i] / std::max(largest, 1e-9) +
                             0.25 * (1.0 - std::abs(c.l - 55.0) / 55.0);
        if (best == nullptr || score >= best_score) {
            best = &candidates[i];
            best_score = score;
        }
    }
    if (best == nullptr) {
        return fallback();
    }
    const double l = std::clamp(best->centre.l, 45.0, 65.0);
    const double h = hue(best->centre) * std::numbers::pi / 180.0;
    // Starts at chroma 60 or more, even for a duller cluster, and steps down by 1 until sRGB can
    // show the colour. Hue and lightness stay fixed, so only the strength is given up.
    for (double c = std::max(chroma(best->centre), 60.0); c > 0.0; c -= 1.0) {
        if (auto colour = rgb({l, c * std::cos(h), c * std::sin(h)})) {
            return *colour;
        }
    }
    if (auto grey = rgb({l, 0.0, 0.0})) {
        return *grey;
    }
    return {0x80, 0x80, 0x80};
}

}  // namespace rhombel::video::palette
