#include "rhombel_core/eq/eq.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <numbers>

namespace rhombel_core::eq {

namespace {

constexpr int FIT_PASSES = 12;
constexpr double FIT_STEP = 0.8;

// A float's bits without its sign: zero exactly when the sample is +0.0 or -0.0.
inline std::uint32_t magnitude_bits(float v) noexcept { return std::bit_cast<std::uint32_t>(v) & 0x7fffffffu; }

bool all_zero(const float* x, std::size_t n) noexcept {
    std::uint32_t acc = 0;
    for (std::size_t i = 0; i < n; ++i) acc |= magnitude_bits(x[i]);
    return acc == 0;
}

// One channel of one section over a block; returns whether the output is all zero.
bool run_channel(const Section& s, float* x, std::size_t n, double& s1, double& s2) noexcept {
    double z1 = s1, z2 = s2;
    std::uint32_t acc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = static_cast<float>(s.process(static_cast<double>(x[i]), z1, z2));
        acc |= magnitude_bits(x[i]);
    }
    s1 = z1;
    s2 = z2;
    return acc == 0;
}

// Both channels of one section in one pass: the two recursions are independent, so the
// processor overlaps them. Same arithmetic, same results as one channel after the other.
void run_pair(const Section& s, float* l, float* r, std::size_t n, std::array<double, 4>& st, bool& silent_l,
              bool& silent_r) noexcept {
    double l1 = st[0], l2 = st[1], r1 = st[2], r2 = st[3];
    std::uint32_t acc_l = 0, acc_r = 0;
    for (std::size_t i = 0; i < n; ++i) {
        l[i] = static_cast<float>(s.process(static_cast<double>(l[i]), l1, l2));
        r[i] = static_cast<float>(s.process(static_cast<double>(r[i]), r1, r2));
        acc_l |= magnitude_bits(l[i]);
        acc_r |= magnitude_bits(r[i]);
    }
    st = {l1, l2, r1, r2};
    silent_l = acc_l == 0;
    silent_r = acc_r == 0;
}

}  // namespace

double response_db(const std::vector<Section>& sections, double hz, double rate_hz) {
    const double w = 2.0 * std::numbers::pi * hz / rate_hz;
    double sum = 0.0;
    for (const Section& s : sections) sum += 10.0 * std::log10(s.power(w));
    return sum;
}

Settings Eq::fit(const Settings& settings, double rate_hz) {
    Settings target{};
    for (std::size_t i = 0; i < BAND_COUNT; ++i) target[i] = std::clamp(settings[i], -12.0, 12.0);
    Settings work = target;
    std::vector<Section> designed(BAND_COUNT);
    for (int pass = 0; pass < FIT_PASSES; ++pass) {
        for (std::size_t i = 0; i < BAND_COUNT; ++i) designed[i] = Section(i, work[i], rate_hz);
        for (std::size_t i = 0; i < BAND_COUNT; ++i) {
            const double fm = std::min(BANDS[i].measure_hz, 0.45 * rate_hz);
            const double response = response_db(designed, fm, rate_hz);
            work[i] = std::clamp(work[i] + FIT_STEP * (target[i] - response), -24.0, 24.0);
        }
    }
    return work;
}

std::optional<Eq> Eq::build(const Settings& settings, double rate_hz) {
    bool any = false;
    for (double g : settings) any = any || std::abs(std::clamp(g, -12.0, 12.0)) >= 1e-6;
    if (!any) return std::nullopt;
    const Settings work = fit(settings, rate_hz);
    Eq eq;
    for (std::size_t i = 0; i < BAND_COUNT; ++i) {
        if (std::abs(work[i]) > 1e-4) eq.sections.emplace_back(i, work[i], rate_hz);
    }
    eq.state.assign(eq.sections.size(), {0.0, 0.0, 0.0, 0.0});
    return eq;
}

void Eq::process(float* left, float* right, std::size_t frames) noexcept {
    if (sections.empty()) return;
    // Whether each channel's current samples are all exactly 0.0; a section leaves a silent
    // channel with silent memory as it is.
    bool silent_l = all_zero(left, frames);
    bool silent_r = all_zero(right, frames);
    for (std::size_t k = 0; k < sections.size(); ++k) {
        std::array<double, 4>& st = state[k];
        const bool run_l = !(silent_l && st[0] == 0.0 && st[1] == 0.0);
        const bool run_r = !(silent_r && st[2] == 0.0 && st[3] == 0.0);
        if (run_l && run_r) {
            run_pair(sections[k], left, right, frames, st, silent_l, silent_r);
        } else if (run_l) {
            silent_l = run_channel(sections[k], left, frames, st[0], st[1]);
        } else if (run_r) {
            silent_r = run_channel(sections[k], right, frames, st[2], st[3]);
        }
    }
}

}  // namespace rhombel_core::eq
