#include "rhombel_core/reverb/room_generator.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <vector>

#include "rhombel_core/eq/section.hpp"
#include "rhombel_core/reverb/band_noise.hpp"
#include "rhombel_core/reverb/truncate.hpp"
#include "rhombel_core/rng.hpp"

namespace rhombel_core::reverb {

namespace {

constexpr double SOUND = 343.0;  // speed of sound, m/s
constexpr double FALL = 6.9078;  // ln(1000): 60 dB

// Per octave band: m (air absorption) and the ear correlation in rooms and in plates.
constexpr std::array<double, 9> AIR_M = {2e-5, 1e-4, 3e-4, 6e-4, 1.07e-3, 2.27e-3, 6.77e-3, 0.024, 0.069};
constexpr std::array<double, 9> CORR_ROOM = {0.95, 0.85, 0.6, 0.35, 0.15, 0.08, 0.05, 0.05, 0.05};
constexpr std::array<double, 9> CORR_PLATE = {0.6, 0.45, 0.3, 0.2, 0.1, 0.05, 0.05, 0.05, 0.05};

struct Vec3 {
    double x, y, z;
};

}  // namespace

std::size_t plate_band_delay(std::size_t band, double size, double rate) noexcept {
    return truncate(std::sqrt(1000.0 / BAND_CENTRES[band]) * (size + 0.5) * 0.004 * rate);
}

namespace {

// Decay time per octave band: the shape's bass and treble factors on the set decay, and in
// rooms the air's absorption on top.
struct BandTimes {
    std::array<double, 9> Ti{};
    double t_mid = 0.0;  // mean of the 500 Hz and 1 kHz bands
};

BandTimes band_decay_times(const dsp::RoomShape& shape, const dsp::ReverbSpec& spec) {
    const double b = std::clamp(spec.brightness, 0.0, 1.0);
    const double k = 2.0 * (1.0 - b);
    const double T = std::max(spec.decay, 0.05);
    const std::array<double, 9> factor = {std::pow(shape.bass, 1.2),
                                          shape.bass,
                                          std::pow(shape.bass, 0.5),
                                          1.0,
                                          1.0,
                                          std::pow(shape.treble, k / 2.0),
                                          std::pow(shape.treble, k),
                                          std::pow(shape.treble, 1.6 * k),
                                          std::pow(shape.treble, 2.2 * k)};
    BandTimes out;
    for (std::size_t i = 0; i < 9; ++i) {
        if (shape.plate) {
            out.Ti[i] = factor[i] * T;
        } else {
            const double air = SOUND * AIR_M[i] / 13.8;
            out.Ti[i] = 1.0 / (1.0 / (factor[i] * T) + air);
        }
    }
    out.t_mid = (out.Ti[3] + out.Ti[4]) / 2.0;
    return out;
}

// The shape's box scaled to the room's volume, with its surface and the wall and floor
// reflection gains from Sabine's mean absorption (the floor apart).
struct Box {
    double L = 0.0, W = 0.0, H = 0.0;
    double S = 0.0, V = 0.0;
    double g_w = 0.0, g_f = 0.0;
};

Box scaled_box(const dsp::RoomShape& shape, double size, double t_mid) {
    Box box;
    const double v0 = 30.0 * shape.volume * std::pow(900.0, std::clamp(size, 0.0, 1.0));
    const double lambda = std::cbrt(v0 / (shape.length * shape.width * shape.height));
    box.L = shape.length * lambda;
    box.W = shape.width * lambda;
    box.H = shape.height * lambda;
    const double L = box.L, W = box.W, H = box.H;
    box.S = 2.0 * (L * W + L * H + W * H);
    box.V = L * W * H;
    const double alpha = std::clamp(0.161 * box.V / (t_mid * box.S), 0.03, 0.8);
    const double alpha_f = shape.open_air ? 0.97 : std::min(2.5 * alpha, 0.8);
    const double alpha_w = std::clamp((alpha * box.S - alpha_f * L * W) / (box.S - L * W), 0.02, 0.8);
    box.g_w = std::sqrt(1.0 - alpha_w);
    box.g_f = std::sqrt(1.0 - alpha_f);
    return box;
}

// Where the two sources and the two ears stand, and which way each ear faces.
struct Places {
    double r_c = 0.0;  // critical distance
    double d = 0.0;    // source to listener
    double x_s = 0.0, x_e = 0.0, z_s = 0.0, z_e = 0.0;
    std::array<double, 2> y_src{}, y_ear{};
    std::array<Vec3, 2> axis{};
};

Places places(const dsp::RoomShape& shape, const Box& box, double t_mid) {
    const double L = box.L, W = box.W, H = box.H;
    Places p;
    p.r_c = 0.057 * std::sqrt(box.V / t_mid);
    p.d = std::max(1.0, std::min(shape.listener * p.r_c, 0.55 * L));
    p.x_s = 0.22 * L;
    p.x_e = std::min(p.x_s + p.d, L - 0.3);
    p.z_s = std::min(H - 0.3, 1.0);
    p.z_e = std::min(H - 0.2, 1.5);
    const auto clamp_between = [](double v, double a, double c) {
        return std::clamp(v, std::min(a, c), std::max(a, c));
    };
    p.y_src = {clamp_between(W / 2.0 - 1.0, W - 0.3, 0.3), clamp_between(W / 2.0 + 1.0, W - 0.3, 0.3)};
    p.y_ear = {clamp_between(W / 2.0 - 0.15, W - 0.2, 0.2), clamp_between(W / 2.0 + 0.15, W - 0.2, 0.2)};
    const double half_root3 = std::sqrt(3.0) / 2.0;
    p.axis = {Vec3{-0.5, -half_root3, 0.0}, Vec3{-0.5, half_root3, 0.0}};
    return p;
}

// The early part's window and length, and the scatter bursts' low-pass pole.
struct Times {
    double t_f = 0.0;     // the tail's fade-in
    double t_w = 0.0;     // the early window
    std::size_t n_e = 0;  // early buffer length
    double q = 0.0;
};

Times times(bool plate, const Box& box, double predelay, double brightness, double rate) {
    Times t;
    t.t_f = plate ? 0.002 : std::clamp(0.001 * std::sqrt(box.V), 0.004, 0.2);
    t.t_w = std::max(4.0 * t.t_f, 0.06);
    t.n_e = truncate((t.t_w + predelay + 0.03) * rate) + 2;
    t.q = std::exp(-2.0 * std::numbers::pi * 5000.0 * (brightness + 0.5) / rate);
    return t;
}

// The four early responses (source by ear), their mean energy and the first arrival.
struct Early {
    std::array<std::vector<double>, 4> buf;
    double energy = 0.0;
    double t_1 = std::numeric_limits<double>::infinity();
};

// Adds one image source's reflection to `buf`: a Gaussian pulse, wider for higher orders
// and darker rooms, and the scattered share as a short low-passed noise burst.
void add_reflection(std::vector<double>& buf, double a, double t, int order, const dsp::RoomShape& shape,
                    const dsp::ReverbSpec& spec, const Times& tm, double b, double rate, SplitMix64& r) {
    const std::size_t n_e = tm.n_e;
    const double direct_share = std::sqrt(1.0 - shape.scatter);
    const double centre = (t + spec.predelay) * rate;
    const auto p = static_cast<std::int64_t>(std::round(centre));
    const double sigma = (order * 3e-5 + 2e-5) * (1.5 - b) * rate;
    const auto kk = static_cast<std::int64_t>(std::ceil(4.0 * sigma));
    double sum = 0.0;
    for (std::int64_t j = -(kk + 1); j <= kk + 1; ++j) {
        const double u = static_cast<double>(p + j) - centre;
        sum += std::exp(-0.5 * u * u / (sigma * sigma));
    }
    sum = std::max(sum, 1e-12);
    for (std::int64_t j = -(kk + 1); j <= kk + 1; ++j) {
        const std::int64_t at = p + j;
        if (at < 0 || at >= static_cast<std::int64_t>(n_e)) continue;
        const double u = static_cast<double>(at) - centre;
        const double w = std::exp(-0.5 * u * u / (sigma * sigma));
        buf[static_cast<std::size_t>(at)] += direct_share * a * w / sum;
    }
    if (shape.scatter > 0.0) {
        const double q = tm.q;
        const double tau = (order * 0.002 + 0.0015) * (spec.size + 0.6) * rate;
        const std::size_t m = truncate(5.0 * tau);
        double e_b = 0.0;
        for (std::size_t h = 0; h < m; ++h) e_b += std::exp(-2.0 * static_cast<double>(h) / tau);
        e_b = std::max(e_b, 1e-12);
        const double g_s = std::sqrt(shape.scatter / (e_b * (1.0 - q) * (1.0 - q))) * a;
        double l = 0.0;
        for (std::size_t h = 0; h < m; ++h) {
            l = l * q + gaussian_like(r) * (1.0 - q);
            const std::size_t at = static_cast<std::size_t>(p) + h;
            if (at < n_e) buf[at] += std::exp(-static_cast<double>(h) / tau) * l * g_s;
        }
    }
}

// Image sources up to the third order, for each source and ear (none in a plate).
Early early_reflections(const dsp::RoomShape& shape, const dsp::ReverbSpec& spec, const Box& box, const Places& at,
                        const Times& tm, double rate, std::uint64_t seed) {
    Early early;
    if (shape.plate) {
        for (auto& e : early.buf) e.assign(1, 0.0);
        return early;
    }
    const double L = box.L, W = box.W, H = box.H;
    const double b = std::clamp(spec.brightness, 0.0, 1.0);
    for (int pass = 0; pass < 4; ++pass) {
        const int src = pass / 2, ear = pass % 2;
        std::vector<double>& buf = early.buf[static_cast<std::size_t>(pass)];
        buf.assign(tm.n_e, 0.0);
        double e_pass = 0.0;
        SplitMix64 r((static_cast<std::uint64_t>(src) * 256 + static_cast<std::uint64_t>(ear)) ^ seed ^
                     0x9e3779b99beb7c15ull);
        for (int nx = -2; nx <= 2; ++nx)
            for (int ny = -2; ny <= 2; ++ny)
                for (int nz = -1; nz <= 1; ++nz)
                    for (int px = 0; px <= 1; ++px)
                        for (int py = 0; py <= 1; ++py)
                            for (int pz = 0; pz <= 1; ++pz) {
                                const double x = (1 - 2 * px) * at.x_s + 2 * nx * L - at.x_e;
                                const double y = (1 - 2 * py) * at.y_src[src] + 2 * ny * W - at.y_ear[ear];
                                const double z = (1 - 2 * pz) * at.z_s + 2 * nz * H - at.z_e;
                                const double r_img = std::sqrt(x * x + y * y + z * z);
                                const int c_w =
                                    std::abs(nx) + std::abs(nx - px) + std::abs(ny) + std::abs(ny - py) + std::abs(nz);
                                const int c_f = std::abs(nz - pz);
                                const int o = c_w + c_f;
                                if (o < 1 || o > 3) continue;
                                if (shape.open_air && nz != 0) continue;
                                const double t = std::max((r_img - at.d) / SOUND, 0.0004);
                                if (t > tm.t_w) continue;
                                early.t_1 = std::min(early.t_1, t);
                                const Vec3& ax = at.axis[ear];
                                const double dot = ax.x * x + ax.y * y + ax.z * z;
                                const double a = (0.5 + 0.5 * dot / r_img) * std::pow(box.g_f, c_f) * (at.d / r_img) *
                                                 std::pow(box.g_w, c_w);
                                add_reflection(buf, a, t, o, shape, spec, tm, b, rate, r);
                                e_pass += a * a;
                            }
        early.energy += e_pass / 4.0;
    }
    return early;
}

// Two noises per band and source, correlated per band between the ears, from `s_0` on;
// each `len` samples long.
std::array<std::vector<double>, 4> late_tail(const dsp::RoomShape& shape, const dsp::ReverbSpec& spec,
                                             const BandTimes& bands, const Times& tm, double g_l, std::size_t s_0,
                                             std::size_t len, double rate, std::uint64_t seed) {
    std::array<std::vector<double>, 4> late;
    for (auto& l : late) l.assign(len, 0.0);
    const std::array<std::uint64_t, 2> late_states = {seed ^ 0x9e3779b9055b7c15ull, seed ^ 0x9e3779b9055b6c15ull};
    const auto& corr = shape.plate ? CORR_PLATE : CORR_ROOM;
    for (std::size_t src = 0; src < 2; ++src) {
        std::uint64_t state = late_states[src];
        std::vector<double>& left = late[src * 2];
        std::vector<double>& right = late[src * 2 + 1];
        for (std::size_t i = 0; i < 9; ++i) {
            const std::size_t offset = shape.plate ? plate_band_delay(i, spec.size, rate) : 0;
            const std::size_t start = s_0 + offset;
            const std::size_t room = len > start ? len - start : 0;
            const std::size_t n_i = std::min(room, truncate((1.15 * bands.Ti[i] + tm.t_f) * rate));
            if (n_i == 0) continue;
            const std::vector<double> x1 = band_noise(state, n_i, rate, i);
            const std::vector<double> x2 = band_noise(state, n_i, rate, i);
            const double rho = corr[i];
            const double rho_o = std::sqrt(1.0 - rho * rho);
            const double decay_len = bands.Ti[i] * rate;
            const double fade_len = tm.t_f * rate;
            for (std::size_t j = 0; j < n_i; ++j) {
                const double jd = static_cast<double>(j);
                const double env = std::exp(-FALL * jd / decay_len) * std::min(jd / fade_len, 1.0) * g_l;
                left[start + j] += x1[j] * env;
                right[start + j] += (x2[j] * rho_o + x1[j] * rho) * env;
            }
        }
    }
    return late;
}

// Scales the early part to the energy of the tail's first t_f seconds, less for a far listener.
void match_early_level(Early& early, const dsp::RoomShape& shape, double t_f, double t_mid, double g_l, double rate) {
    if (shape.plate || early.energy <= 0.0) return;
    const std::size_t n_f = truncate(t_f * rate);
    double e_ref = 0.0;
    for (std::size_t j = 0; j < n_f; ++j) {
        const double frac = static_cast<double>(j) / static_cast<double>(n_f);
        e_ref += (1.0 - frac * frac) * g_l * g_l * std::exp(-2.0 * FALL * static_cast<double>(j) / (t_mid * rate));
    }
    const double gain = std::sqrt(e_ref / (shape.listener * shape.listener) / early.energy);
    for (auto& e : early.buf)
        for (double& v : e) v *= gain;
}

// A raised-cosine fade over the last twentieth, ending on zero at sample `n`.
void fade_out(std::array<std::vector<double>, 4>& late, std::size_t n, std::size_t len) {
    if (len < 20) return;
    const std::size_t f = len / 20;
    for (auto& l : late) {
        for (std::size_t j = 0; j < f; ++j)
            l[n - j] *= 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(j) / static_cast<double>(f));
        l[n] = 0.0;
    }
}

// A second-order high-pass at the room's low cut (RBJ, Q = 1/sqrt 2).
void high_pass(std::array<std::vector<double>, 4>& late, double low_cut, double rate) {
    const double w = 2.0 * std::numbers::pi * std::min(low_cut / rate, 0.45);
    const double beta = std::sin(w) / std::numbers::sqrt2;
    const double a0 = 1.0 + beta;
    const double b0 = (1.0 + std::cos(w)) / (2.0 * a0);
    const eq::Section hp(-2.0 * std::cos(w) / a0, (1.0 - beta) / a0, b0, -(1.0 + std::cos(w)) / a0, b0);
    for (auto& l : late) {
        double s1 = 0.0, s2 = 0.0;
        for (double& v : l) v = hp.process(v, s1, s2);
    }
}

// The four responses in float, scaled to unit mean energy at the outputs for the same
// signal at both inputs.
Irs::Four normalised(const std::array<std::vector<double>, 4>& late, std::size_t len) {
    double e_l = 0.0, e_r = 0.0;
    for (std::size_t j = 0; j < len; ++j) {
        const double sl = late[0][j] + late[2][j];
        const double sr = late[1][j] + late[3][j];
        e_l += sl * sl;
        e_r += sr * sr;
    }
    const double norm = 1.0 / std::max(std::sqrt((e_l + e_r) / 2.0), 1e-12);
    const auto to_float = [&](const std::vector<double>& v) {
        std::vector<float> out(v.size());
        for (std::size_t j = 0; j < v.size(); ++j) out[j] = static_cast<float>(v[j] * norm);
        return out;
    };
    Irs::Four four;
    four.ll = to_float(late[0]);
    four.lr = to_float(late[1]);
    four.rl = to_float(late[2]);
    four.rr = to_float(late[3]);
    return four;
}

}  // namespace

Irs::Four room_generator(const dsp::RoomShape& shape, const dsp::ReverbSpec& spec, double rate, std::uint64_t seed) {
    const BandTimes bands = band_decay_times(shape, spec);
    const Box box = scaled_box(shape, spec.size, bands.t_mid);
    const Places at = places(shape, box, bands.t_mid);
    const Times tm = times(shape.plate, box, spec.predelay, std::clamp(spec.brightness, 0.0, 1.0), rate);
    Early early = early_reflections(shape, spec, box, at, tm, rate, seed);

    // The late tail starts halfway to the first reflection (or the fade-in, if sooner).
    const double t_0 = spec.predelay + (shape.plate ? 0.0 : 0.5 * std::min(early.t_1, tm.t_f));
    const std::size_t s_0 = truncate(t_0 * rate);
    const double t_max = *std::max_element(bands.Ti.begin(), bands.Ti.end());
    const std::size_t n = truncate(std::min(1.15 * t_max + tm.t_f + t_0, 14.0) * rate);
    const std::size_t len = n + 1;
    const double g_l = (at.d / at.r_c) * std::sqrt(13.8 / (3.0 * bands.t_mid * rate));

    std::array<std::vector<double>, 4> late = late_tail(shape, spec, bands, tm, g_l, s_0, len, rate, seed);
    match_early_level(early, shape, tm.t_f, bands.t_mid, g_l, rate);
    fade_out(late, n, len);
    for (std::size_t c = 0; c < 4; ++c) {
        const std::size_t m = std::min(early.buf[c].size(), late[c].size());
        for (std::size_t j = 0; j < m; ++j) late[c][j] += early.buf[c][j];
    }
    high_pass(late, shape.low_cut, rate);
    return normalised(late, len);
}

}  // namespace rhombel_core::reverb
