#include "rhombel_core/stream/machine/voice.hpp"

#include <cmath>
#include <limits>
#include <numbers>

namespace rhombel_core::stream::machine {

namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;
constexpr double AUDIBLE = 1e-7;
constexpr double INACTIVE = 1e-5;
constexpr std::uint64_t MIN_AGE = 65;

// The polynomial correction of a unit step at phase 0, for phase p and increment d.
inline double blep(double p, double d) noexcept {
    if (p < d) {
        const double t = p / d;
        return 2.0 * t - t * t - 1.0;
    }
    if (p > 1.0 - d) {
        const double t = (p - 1.0) / d;
        return t * t + 2.0 * t + 1.0;
    }
    return 0.0;
}

// p - floor(p) for the non-negative phases of the voices, without a library call on the
// baseline instruction set.
inline double wrap(double p) noexcept {
    if (p < 1.0) return p;
    return p < 2.0 ? p - 1.0 : p - std::floor(p);
}

inline double run(std::vector<Biquad>& chain, double x) noexcept {
    for (Biquad& s : chain) x = s.step(x);
    return x;
}

inline double uniform_noise(SplitMix64& random, double scale) noexcept {
    return (2.0 * random.next_f64() - 1.0) * scale;
}

}  // namespace

double Voice::square() noexcept {
    double y = 0.0;
    const double count = static_cast<double>(oscillators.size());
    for (std::size_t step = 0; step < steps; ++step) {
        double sum = 0.0;
        for (Oscillator& o : oscillators) {
            const double p = o.phase, d = o.increment;
            double v = p < 0.5 ? 1.0 : -1.0;
            v += blep(p, d);
            v -= blep(wrap(p + 0.5), d);
            sum += v;
            o.phase = wrap(p + d);
        }
        const double mean = oscillators.empty() ? 0.0 : sum / count;
        y = square_low_pass[1].step(square_low_pass[0].step(mean));
    }
    return y;
}

void Voice::render(SplitMix64& random, double noise_scale, double& left, double& right) noexcept {
    // Tone.
    double tone = 0.0;
    if (!modes.empty()) {
        const double norm = drive_norm;
        if (!oversampled) {
            for (Mode& m : modes) {
                tone += std::sin(TWO_PI * m.phase) * m.current_amplitude;
                m.phase = wrap(m.phase + (1.0 + m.current_glide) * m.increment);
            }
            if (drive > 0.0) tone = std::tanh(tone * drive) / norm;
        } else {
            const double n = static_cast<double>(steps);
            for (std::size_t step = 0; step < steps; ++step) {
                double s = 0.0;
                for (Mode& m : modes) {
                    s += std::sin(TWO_PI * m.phase) * m.current_amplitude;
                    m.phase = wrap(m.phase + (1.0 + m.current_glide) * m.increment / n);
                }
                if (drive > 0.0) s = std::tanh(s * drive) / norm;
                tone = tone_low_pass[1].step(tone_low_pass[0].step(s));
            }
        }
        for (Mode& m : modes) {
            m.current_amplitude *= m.decay_factor;
            m.current_glide *= m.glide_factor;
        }
    }

    // Noise: bursts due now restart the burst envelope; the last one starts the tail.
    double noise_l = 0.0, noise_r = 0.0;
    if (has_noise) {
        while (pending_first < pending_count && pending_bursts[pending_first] == age) {
            ++pending_first;
            burst = 1.0;
            if (pending_first == pending_count) tail = tail_level;
        }
        const double envelope = burst + tail;
        if (envelope > AUDIBLE) {
            noise_l = run(noise_chain, uniform_noise(random, noise_scale)) * envelope * noise_amount;
            if (stereo_noise) {
                noise_r = run(noise_chain_right, uniform_noise(random, noise_scale)) * envelope * noise_amount;
            }
        }
        burst *= burst_factor;
        tail *= age < hold_frames ? tail_factor : release_factor;
    }
    if (!stereo_noise) noise_r = noise_l;

    // Metal.
    double metal_sum = 0.0;
    if (!metal.empty()) {
        const double x = square();
        for (Metal& m : metal) {
            metal_sum += run(m.chain, x) * (m.fast + m.slow);
            m.fast *= m.fast_factor;
            m.slow *= m.slow_factor;
        }
    }

    // Click.
    double click = 0.0;
    if (click_level > AUDIBLE) {
        click = click_low_pass.step(uniform_noise(random, noise_scale)) * click_level;
        click_level *= click_factor;
    }

    const double l = tone_filter.step(tone + noise_l + metal_sum + click);
    const double r = stereo_noise ? tone_filter_right.step(tone + noise_r + metal_sum + click) : l;
    const double gain = hit_level * fade;
    left += l * gain * pan_left;
    right += r * gain * pan_right;
    fade *= fade_keep;
    if (age != std::numeric_limits<std::uint64_t>::max()) ++age;

    double activity = burst + tail + static_cast<double>(pending()) + click_level;
    for (const Mode& m : modes) activity += m.current_amplitude;
    for (const Metal& m : metal) activity += m.fast + m.slow;
    if (activity * fade < INACTIVE && age >= MIN_AGE) {
        active = false;
        clear_filters();
    }
}

void Voice::clear_filters() noexcept {
    for (Biquad& s : noise_chain) s.clear();
    for (Biquad& s : noise_chain_right) s.clear();
    for (Metal& m : metal) {
        for (Biquad& s : m.chain) s.clear();
    }
    for (Biquad& s : tone_low_pass) s.clear();
    for (Biquad& s : square_low_pass) s.clear();
    click_low_pass.clear();
    tone_filter.clear();
    tone_filter_right.clear();
}

}  // namespace rhombel_core::stream::machine
