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

constexpr double kSound = 343.0;  // speed of sound, m/s
constexpr double kFall = 6.9078;  // ln(1000): 60 dB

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

Irs::Four room_generator(const dsp::RoomShape& shape, const dsp::ReverbSpec& spec, double rate, std::uint64_t seed) {
    const bool plate = shape.plate;
    const double predelay = spec.predelay;
    const double size = spec.size;

    // 1. Band decay times.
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
    std::array<double, 9> Ti{};
    for (std::size_t i = 0; i < 9; ++i) {
        if (plate) {
            Ti[i] = factor[i] * T;
        } else {
            const double air = kSound * AIR_M[i] / 13.8;
            Ti[i] = 1.0 / (1.0 / (factor[i] * T) + air);
        }
    }
    const double t_mid = (Ti[3] + Ti[4]) / 2.0;

    // 2. The box, scaled to the room's volume.
    const double v0 = 30.0 * shape.volume * std::pow(900.0, std::clamp(size, 0.0, 1.0));
    const double lambda = std::cbrt(v0 / (shape.length * shape.width * shape.height));
    const double L = shape.length * lambda, W = shape.width * lambda, H = shape.height * lambda;
    const double S = 2.0 * (L * W + L * H + W * H);
    const double V = L * W * H;

    // 3. Absorption: Sabine's mean, the floor apart.
    const double alpha = std::clamp(0.161 * V / (t_mid * S), 0.03, 0.8);
    const double alpha_f = shape.open_air ? 0.97 : std::min(2.5 * alpha, 0.8);
    const double alpha_w = std::clamp((alpha * S - alpha_f * L * W) / (S - L * W), 0.02, 0.8);
    const double g_w = std::sqrt(1.0 - alpha_w);
    const double g_f = std::sqrt(1.0 - alpha_f);

    // 4. Source and ear positions.
    const double r_c = 0.057 * std::sqrt(V / t_mid);
    const double d = std::max(1.0, std::min(shape.listener * r_c, 0.55 * L));
    const double x_s = 0.22 * L;
    const double x_e = std::min(x_s + d, L - 0.3);
    const double z_s = std::min(H - 0.3, 1.0);
    const double z_e = std::min(H - 0.2, 1.5);
    const auto clamp_between = [](double v, double a, double c) {
        return std::clamp(v, std::min(a, c), std::max(a, c));
    };
    const std::array<double, 2> y_src = {clamp_between(W / 2.0 - 1.0, W - 0.3, 0.3),
                                         clamp_between(W / 2.0 + 1.0, W - 0.3, 0.3)};
    const std::array<double, 2> y_ear = {clamp_between(W / 2.0 - 0.15, W - 0.2, 0.2),
                                         clamp_between(W / 2.0 + 0.15, W - 0.2, 0.2)};
    const double half_root3 = std::sqrt(3.0) / 2.0;
    const std::array<Vec3, 2> axis = {Vec3{-0.5, -half_root3, 0.0}, Vec3{-0.5, half_root3, 0.0}};

    // 5. Times.
    const double t_f = plate ? 0.002 : std::clamp(0.001 * std::sqrt(V), 0.004, 0.2);
    const double t_w = std::max(4.0 * t_f, 0.06);
    const std::size_t n_e = truncate((t_w + predelay + 0.03) * rate) + 2;
    const double q = std::exp(-2.0 * std::numbers::pi * 5000.0 * (b + 0.5) / rate);

    // 6. Early reflections: image sources up to the third order.
    std::array<std::vector<double>, 4> early;
    double e_early = 0.0;
    double t_1 = std::numeric_limits<double>::infinity();
    const double direct_share = std::sqrt(1.0 - shape.scatter);
    if (plate) {
        for (auto& e : early) e.assign(1, 0.0);
    } else {
        for (int pass = 0; pass < 4; ++pass) {
            const int src = pass / 2, ear = pass % 2;
            std::vector<double>& buf = early[static_cast<std::size_t>(pass)];
            buf.assign(n_e, 0.0);
            double e_pass = 0.0;
            SplitMix64 r((static_cast<std::uint64_t>(src) * 256 + static_cast<std::uint64_t>(ear)) ^ seed ^
                         0x9e3779b99beb7c15ull);
            for (int nx = -2; nx <= 2; ++nx)
                for (int ny = -2; ny <= 2; ++ny)
                    for (int nz = -1; nz <= 1; ++nz)
                        for (int px = 0; px <= 1; ++px)
                            for (int py = 0; py <= 1; ++py)
                                for (int pz = 0; pz <= 1; ++pz) {
                                    const double x = (1 - 2 * px) * x_s + 2 * nx * L - x_e;
                                    const double y = (1 - 2 * py) * y_src[src] + 2 * ny * W - y_ear[ear];
                                    const double z = (1 - 2 * pz) * z_s + 2 * nz * H - z_e;
                                    const double r_img = std::sqrt(x * x + y * y + z * z);
                                    const int c_w = std::abs(nx) + std::abs(nx - px) + std::abs(ny) +
                                                    std::abs(ny - py) + std::abs(nz);
                                    const int c_f = std::abs(nz - pz);
                                    const int o = c_w + c_f;
                                    if (o < 1 || o > 3) continue;
                                    if (shape.open_air && nz != 0) continue;
                                    const double t = std::max((r_img - d) / kSound, 0.0004);
                                    if (t > t_w) continue;
                                    t_1 = std::min(t_1, t);
                                    const Vec3& ax = axis[ear];
                                    const double dot = ax.x * x + ax.y * y + ax.z * z;
                                    const double a = (0.5 + 0.5 * dot / r_img) * std::pow(g_f, c_f) * (d / r_img) *
                                                     std::pow(g_w, c_w);
                                    // A Gaussian pulse, wider for higher orders and darker rooms.
                                    const double centre = (t + predelay) * rate;
                                    const auto p = static_cast<std::int64_t>(std::round(centre));
                                    const double sigma = (o * 3e-5 + 2e-5) * (1.5 - b) * rate;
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
                                    // The scattered share: a short low-passed noise burst.
                                    if (shape.scatter > 0.0) {
                                        const double tau = (o * 0.002 + 0.0015) * (size + 0.6) * rate;
                                        const std::size_t m = truncate(5.0 * tau);
                                        double e_b = 0.0;
                                        for (std::size_t h = 0; h < m; ++h)
                                            e_b += std::exp(-2.0 * static_cast<double>(h) / tau);
                                        e_b = std::max(e_b, 1e-12);
                                        const double g_s = std::sqrt(shape.scatter / (e_b * (1.0 - q) * (1.0 - q))) * a;
                                        double l = 0.0;
                                        for (std::size_t h = 0; h < m; ++h) {
                                            l = l * q + gaussian_like(r) * (1.0 - q);
                                            const std::size_t at = static_cast<std::size_t>(p) + h;
                                            if (at < n_e) buf[at] += std::exp(-static_cast<double>(h) / tau) * l * g_s;
                                        }
                                    }
                                    e_pass += a * a;
                                }
            e_early += e_pass / 4.0;
        }
    }

    // 7. Length and the start of the late tail.
    const double t_0 = predelay + (plate ? 0.0 : 0.5 * std::min(t_1, t_f));
    const std::size_t s_0 = truncate(t_0 * rate);
    const double t_max = *std::max_element(Ti.begin(), Ti.end());
    const std::size_t n = truncate(std::min(1.15 * t_max + t_f + t_0, 14.0) * rate);
    const std::size_t len = n + 1;
    const double g_l = (d / r_c) * std::sqrt(13.8 / (3.0 * t_mid * rate));

    // 8. Late tail: two noises per band and source, correlated per band between the ears.
    std::array<std::vector<double>, 4> late;
    for (auto& l : late) l.assign(len, 0.0);
    const std::array<std::uint64_t, 2> late_states = {seed ^ 0x9e3779b9055b7c15ull, seed ^ 0x9e3779b9055b6c15ull};
    const auto& corr = plate ? CORR_PLATE : CORR_ROOM;
    for (int src = 0; src < 2; ++src) {
        std::uint64_t state = late_states[static_cast<std::size_t>(src)];
        std::vector<double>& left = late[static_cast<std::size_t>(src * 2)];
        std::vector<double>& right = late[static_cast<std::size_t>(src * 2 + 1)];
        for (std::size_t i = 0; i < 9; ++i) {
            const std::size_t offset = plate ? plate_band_delay(i, size, rate) : 0;
            const std::size_t start = s_0 + offset;
            const std::size_t room = len > start ? len - start : 0;
            const std::size_t n_i = std::min(room, truncate((1.15 * Ti[i] + t_f) * rate));
            if (n_i == 0) continue;
            const std::vector<double> x1 = band_noise(state, n_i, rate, i);
            const std::vector<double> x2 = band_noise(state, n_i, rate, i);
            const double rho = corr[i];
            const double rho_o = std::sqrt(1.0 - rho * rho);
            const double decay_len = Ti[i] * rate;
            const double fade_len = t_f * rate;
            for (std::size_t j = 0; j < n_i; ++j) {
                const double jd = static_cast<double>(j);
                const double env = std::exp(-kFall * jd / decay_len) * std::min(jd / fade_len, 1.0) * g_l;
                left[start + j] += x1[j] * env;
                right[start + j] += (x2[j] * rho_o + x1[j] * rho) * env;
            }
        }
    }

    // 9. Early level, matched to the energy of the tail's first t_f seconds.
    if (!plate && e_early > 0.0) {
        const std::size_t n_f = truncate(t_f * rate);
        double e_ref = 0.0;
        for (std::size_t j = 0; j < n_f; ++j) {
            const double frac = static_cast<double>(j) / static_cast<double>(n_f);
            e_ref += (1.0 - frac * frac) * g_l * g_l * std::exp(-2.0 * kFall * static_cast<double>(j) / (t_mid * rate));
        }
        const double gain = std::sqrt(e_ref / (shape.listener * shape.listener) / e_early);
        for (auto& e : early)
            for (double& v : e) v *= gain;
    }

    // 10. Fade-out over the last twentieth.
    if (len >= 20) {
        const std::size_t f = len / 20;
        for (auto& l : late) {
            for (std::size_t j = 0; j < f; ++j)
                l[n - j] *= 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(j) / static_cast<double>(f));
            l[n] = 0.0;
        }
    }

    // 11. Early into late.
    for (std::size_t c = 0; c < 4; ++c) {
        const std::size_t m = std::min(early[c].size(), late[c].size());
        for (std::size_t j = 0; j < m; ++j) late[c][j] += early[c][j];
    }

    // 12. High-pass at the room's low cut (RBJ, Q = 1/sqrt 2).
    const double w = 2.0 * std::numbers::pi * std::min(shape.low_cut / rate, 0.45);
    const double beta = std::sin(w) / std::numbers::sqrt2;
    const double a0 = 1.0 + beta;
    const double b0 = (1.0 + std::cos(w)) / (2.0 * a0);
    const eq::Section hp(-2.0 * std::cos(w) / a0, (1.0 - beta) / a0, b0, -(1.0 + std::cos(w)) / a0, b0);
    for (auto& l : late) {
        double s1 = 0.0, s2 = 0.0;
        for (double& v : l) v = hp.process(v, s1, s2);
    }

    // 13. Unit mean energy at the outputs for the same signal at both inputs.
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

}  // namespace rhombel_core::reverb
