/*
 * Turns the kit's templates and knob values into voices, then starts, fades and renders them.
 * Setup does the costly work once: decay times become per-frame factors, and filters and
 * oscillators are designed for the given rate. A hit only reloads a voice's running state from
 * those prepared values, and a choke only changes the factor of its fade. Rendering hands the
 * active voices one shared random generator in row order, so that order is part of the result.
 */
#include "rhombel_core/stream/machine/machine.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>

#include <fmt/format.h>

#include "rhombel_core/db.hpp"
#include "rhombel_core/decay.hpp"
#include "rhombel_core/result.hpp"
#include "rhombel_core/stream/machine/chain.hpp"

namespace rhombel_core::stream::machine {

namespace {

constexpr std::uint64_t RANDOM_MIX = 0x9E3779B9122B1F7Dull;
constexpr double MIN_DECAY = 0.0001;

// What the kit's knobs make of one knob group.
struct GroupKnobs {
    double pitch = 1.0;  // frequency ratio
    double ring = 1.0;   // factor on decay times
    double level_db = 0.0;
    bool glide = false;  // glide depth follows drum_glide
};

// The array is indexed by a template's group, so its order must match the group numbers. Tunings
// are added before the clamp: 8 + 8 semitones gives 12, a ratio of 2. Muffle shortens the ring, a
// muffle of 1 halving it.
std::array<GroupKnobs, 6> group_knobs(const params::Params& p) {
    const auto pitch = [](double semitones) { return std::pow(2.0, std::clamp(semitones, -12.0, 12.0) / 12.0); };
    const double tuning = p.get("drum_tuning"), ring = p.get("drum_ring");
    return {{
        {pitch(tuning + p.get("kick_tuning")), p.get("kick_ring") * ring / (p.get("kick_muffle") + 1.0),
         p.get("kick_level"), true},
        {pitch(tuning + p.get("snare_tuning")), p.get("snare_ring") * ring / (p.get("snare_muffle") + 1.0),
         p.get("snare_level"), false},
        {pitch(tuning), p.get("hihat_ring") * ring, p.get("hihat_level"), false},
        {pitch(tuning + p.get("toms_tuning")), p.get("toms_ring") * ring / (p.get("toms_muffle") + 1.0),
         p.get("toms_level"), true},
        {pitch(tuning), p.get("cymbals_ring") * ring, p.get("cymbals_level"), false},
        {pitch(tuning), ring, 0.0, false},
    }};
}

// Seconds to whole frames, cut towards zero and saturating (an infinite time never ends).
std::uint64_t frames_of(double seconds, double rate) {
    const double f = seconds * rate;
    // The negated test also sends NaN to 0. Together with the upper test it keeps the cast in
    // range, since converting a double that does not fit is undefined.
    if (!(f > 0.0)) return 0;
    if (f >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(f);
}

// The fewest whole steps per frame that reach 88200 Hz: 2 at 44100 or 48000 Hz, 1 at 96000 Hz.
std::size_t oversampling(double rate) {
    const double n = std::ceil(88200.0 / rate);
    return n < 1.0 ? 1 : static_cast<std::size_t>(n);
}

Voice build_voice(const VoiceTemplate& t, double kind_offset_db, const GroupKnobs& g, const params::Params& p,
                  double rate, std::size_t steps) {
    // The floor keeps a decay time of zero, as from a ring knob at 0, from reaching decay_factor.
    const auto decay = [rate](double seconds) {
        return decay_factor(std::max(seconds, MIN_DECAY), rate, DECAY_MACHINE);
    };
    const double internal_rate = static_cast<double>(steps) * rate;
    Voice v;
    v.steps = steps;
    v.drive = t.drive;
    // tanh(0) is 0, so a voice without drive gets 1 instead.
    v.drive_norm = t.drive > 0.0 ? std::tanh(t.drive) : 1.0;
    v.oversampled = t.drive > 4.0;
    const double glide_scale = g.glide ? p.get("drum_glide") : 1.0;
    for (std::size_t i = 0; i < t.mode_count; ++i) {
        const ModeSpec& s = t.modes[i];
        Mode m;
        m.freq_hz = s.freq_hz * g.pitch;
        m.glide_depth = s.glide_depth * glide_scale;
        m.glide_time = s.glide_time;
        m.decay_time = s.decay * g.ring;
        m.amplitude = s.amplitude;
        // Cycles per output frame, whereas the metal oscillators below advance per internal step.
        m.increment = m.freq_hz / rate;
        // The glide falls to 1/e after glide_time seconds, unlike the decays, which follow
        // DECAY_MACHINE.
        m.glide_factor = std::exp(-1.0 / (s.glide_time * rate));
        m.decay_factor = decay(m.decay_time);
        v.modes.push_back(m);
    }
    if (t.noise.present) {
        const NoiseSpec& n = t.noise;
        const std::span<const Stage> stages(n.chain.stages, n.chain.count);
        v.has_noise = true;
        v.noise_chain = chain(stages, rate);
        v.stereo_noise = t.stereo_noise;
        // The right channel has the same coefficients but needs its own filter memory.
        if (t.stereo_noise) v.noise_chain_right = chain(stages, rate);
        v.noise_amount = t.wires ? n.amount * p.get("snare_wires") : n.amount;
        v.burst_factor = decay(n.burst_decay * g.ring);
        v.tail_level = n.tail_level;
        v.tail_factor = decay(n.tail_decay * g.ring);
        v.hold_frames = frames_of(n.hold * g.ring, rate);
        // The release and the burst positions do not follow the ring knobs; the other noise times
        // do.
        v.release_factor = decay(n.release);
        v.burst_count = n.burst_count;
        for (std::size_t i = 0; i < n.burst_count; ++i) v.burst_frames[i] = frames_of(n.bursts[i], rate);
    }
    if (t.metal_count > 0) {
        std::size_t n = 0;
        for (double f : t.oscillators) {
            if (f > 0.0) {
                // Phases are spread by the golden ratio, 0, 0.618, 0.236 and so on, so the
                // oscillators do not start in step. Empty slots do not advance n.
                const double start = 0.618034 * static_cast<double>(n);
                v.oscillators.push_back({start - std::floor(start), f * g.pitch / internal_rate});
                ++n;
            }
        }
        for (std::size_t i = 0; i < t.metal_count; ++i) {
            const MetalSpec& s = t.metal[i];
            Metal m;
            m.chain = chain(std::span<const Stage>(s.chain.stages, s.chain.count), rate);
            m.amount = s.amount;
            m.split = s.split;
            m.fast_factor = decay(s.decay * g.ring);
            m.slow_factor = decay(s.second_decay * g.ring);
            v.metal.push_back(std::move(m));
        }
    }
    // The beater knob scales the click from 0.3 at 0 through 1.0 at 0.5 to 1.7 at 1.
    v.click_amount = t.group == KICK ? t.click_amount * (0.3 + 1.4 * p.get("kick_beater")) : t.click_amount;
    v.click_factor = decay(t.click_decay);
    const Biquad internal = low_pass(std::min(0.45 * internal_rate, 18000.0), internal_rate);
    v.tone_low_pass = {internal, internal};
    v.square_low_pass = {internal, internal};
    v.click_low_pass = low_pass(std::min(0.45 * rate, 18000.0), rate);
    v.tone_filter = low_pass(t.tone_hz, rate);
    v.tone_filter_right = v.tone_filter;
    v.level = db_to_gain(kind_offset_db + t.level_db + g.level_db);
    // Equal-power panning: -1 gives the left side alone, 0 gives 0.707 on both, and the squares
    // always add up to 1.
    const double theta = (std::clamp(t.pan, -1.0, 1.0) + 1.0) * std::numbers::pi / 4.0;
    v.pan_left = std::cos(theta);
    v.pan_right = std::sin(theta);
    v.choke = t.choke;
    return v;
}

}  // namespace

std::optional<Machine> Machine::setup(const params::Params& params, double rate_hz, std::uint64_t seed,
                                      double range_db) {
    const double chosen = std::round(params.get("drum_machine"));
    // Rounding comes first, so 5.4 picks machine 5 while 0.4 gives no machine; the negated test
    // also rejects NaN.
    if (!(chosen >= 1.0 && chosen <= 5.0)) return std::nullopt;
    Machine m;
    m.kind = static_cast<std::uint8_t>(chosen - 1.0);
    m.random = SplitMix64(seed ^ RANDOM_MIX);
    m.rate = rate_hz;
    m.range_db = range_db;
    const auto knobs = group_knobs(params);
    const std::size_t steps = oversampling(rate_hz);
    m.voices.reserve(ROWS);
    for (std::size_t row = 0; row < ROWS; ++row) {
        const VoiceTemplate& t = TEMPLATES[m.kind][row];
        m.voices.push_back(build_voice(t, LEVEL_OFFSETS[m.kind][row], knobs[t.group], params, rate_hz, steps));
    }
    return m;
}

void Machine::hit(std::size_t row, std::uint8_t velocity) noexcept {
    if (row >= voices.size()) abort_with(fmt::format("drum-machine row {} outside 0..18", row));
    const double v = std::clamp<double>(velocity, 1.0, 127.0);
    Voice& voice = voices[row];
    // The choke precedes the restart below, which sets this voice's own fade_keep back to 1, so a
    // voice that names its own row still sounds.
    if (voice.choke >= 0) {
        Voice& target = voices[static_cast<std::size_t>(voice.choke)];
        if (target.active) target.fade_keep = decay_factor(CUT_SECONDS, rate, DECAY_MACHINE);
    }
    // Linear in decibels: velocity 127 gives 0 dB, 64 half of range_db down and 1 all of it.
    // Velocity 0 counts as 1.
    const double velocity_level = db_to_gain(-(127.0 - v) * range_db / 126.0);
    // An idle metal voice first runs its oscillators and filters for 20 ms, about 960 frames at
    // 48000 Hz, and drops the output, so that the filters have settled when the hit sounds. A
    // voice still active skips this.
    if (!voice.active && !voice.metal.empty()) {
        const auto warm = static_cast<std::size_t>(0.02 * rate);
        for (std::size_t i = 0; i < warm; ++i) {
            const double x = voice.square();
            for (Metal& band : voice.metal) {
                double y = x;
                for (Biquad& s : band.chain) y = s.step(y);
            }
        }
    }
    voice.hit_level = velocity_level * voice.level;
    voice.age = 0;
    voice.active = true;
    // A new hit also cancels a choke under way, since both the fade and its factor return to 1.
    voice.fade = 1.0;
    voice.fade_keep = 1.0;
    for (Mode& m : voice.modes) {
        m.current_amplitude = m.amplitude;
        m.current_glide = m.glide_depth;
    }
    if (voice.has_noise) {
        // Works on a copy, so burst_frames stays intact for the next hit.
        voice.pending_bursts = voice.burst_frames;
        voice.pending_first = 0;
        voice.pending_count = voice.burst_count;
        voice.burst = 0.0;
        voice.tail = 0.0;
    }
    for (Metal& band : voice.metal) {
        // The split shares the amount between two decays: amount 0.8 with split 0.25 gives 0.6
        // fast and 0.2 slow.
        band.fast = band.amount * (1.0 - band.split);
        band.slow = band.amount * band.split;
    }
    voice.click_level = voice.click_amount;
}

// Only the fade factor changes, so the voice stays active and fades from its present level. A row
// out of range is ignored here, while hit() treats it as fatal.
void Machine::choke(std::size_t row, double seconds) noexcept {
    if (row < voices.size() && voices[row].active) {
        voices[row].fade_keep = decay_factor(seconds, rate, DECAY_MACHINE);
    }
}

void Machine::choke_all(double seconds) noexcept {
    const double keep = decay_factor(seconds, rate, DECAY_MACHINE);
    for (Voice& v : voices) {
        if (v.active) v.fade_keep = keep;
    }
}

void Machine::render(double* left, double* right, std::size_t frames) noexcept {
    if (active_voices() == 0) return;
    // White noise spreads its power up to half the rate, so its level grows with the square root
    // of the rate to keep the audible part equally loud: 1.414 at 96000 Hz.
    const double noise_scale = std::sqrt(rate / 48000.0);
    // Frames are the outer loop, so the voices take turns at the generator within each frame and
    // cutting a stretch into shorter calls keeps the order of the draws.
    for (std::size_t i = 0; i < frames; ++i) {
        for (Voice& v : voices) {
            if (v.active) v.render(random, noise_scale, left[i], right[i]);
        }
    }
}

// Counted afresh from the voices' flags, so there is no separate counter to keep in step.
std::size_t Machine::active_voices() const noexcept {
    return static_cast<std::size_t>(
        std::count_if(voices.begin(), voices.end(), [](const Voice& v) { return v.active; }));
}

}  // namespace rhombel_core::stream::machine
