#pragma once
// One drum-machine voice: decaying sine modes with a pitch glide and soft saturation,
// filtered noise with bursts and a held tail, a bank of band-limited square oscillators
// through band filters, a noise click, a tone filter, a level and a pan.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rhombel_core/rng.hpp"
#include "rhombel_core/stream/machine/biquad.hpp"
#include "rhombel_core/stream/machine/voice_template.hpp"

namespace rhombel_core::stream::machine {

// A sine mode at run time. Frequencies in Hz, times in seconds, factors per output sample.
struct Mode {
    double freq_hz = 0.0;
    double glide_depth = 0.0;  // the current glide's start value at each hit
    double glide_time = 0.0;
    double decay_time = 0.0;    // 60 dB fall, after the ring factor
    double amplitude = 0.0;     // the current amplitude's start value at each hit
    double increment = 0.0;     // cycles per output sample
    double glide_factor = 0.0;  // the current glide's shrink per sample
    double decay_factor = 0.0;  // the current amplitude's shrink per sample
    double current_amplitude = 0.0;
    double current_glide = 0.0;
    double phase = 0.0;  // cycles, 0..1
};

// One band of the metal bank at run time: its filters and its two envelopes.
struct Metal {
    std::vector<Biquad> chain;
    double amount = 0.0;
    double split = 0.0;
    double fast_factor = 0.0;
    double slow_factor = 0.0;
    double fast = 0.0;
    double slow = 0.0;
};

// A square oscillator: phase in cycles and its advance per internal sample.
struct Oscillator {
    double phase = 0.0;
    double increment = 0.0;
};

// Built by the machine's set-up; struck by Machine::hit and rendered by the machine, on the
// thread that renders the engine. Nothing here allocates after set-up.
struct Voice {
    // Set-up values.
    std::vector<Mode> modes;
    double drive = 0.0;
    double drive_norm = 1.0;   // tanh(drive) when drive is above 0: saturation keeps 1 at 1
    bool oversampled = false;  // drive above 4: modes render `steps` internal samples
    std::size_t steps = 1;     // internal samples per output sample
    bool has_noise = false;
    std::vector<Biquad> noise_chain;
    std::vector<Biquad> noise_chain_right;  // the second chain of stereo noise
    bool stereo_noise = false;
    double noise_amount = 0.0;
    double burst_factor = 0.0;
    double tail_level = 0.0;
    double tail_factor = 0.0;
    std::uint64_t hold_frames = 0;  // the tail decays by tail_factor while age is below this
    double release_factor = 0.0;
    std::array<std::uint64_t, MAX_BURSTS> burst_frames = {};
    std::size_t burst_count = 0;
    std::vector<Metal> metal;
    std::vector<Oscillator> oscillators;
    double click_amount = 0.0;
    double click_factor = 0.0;
    std::array<Biquad, 2> tone_low_pass;    // internal-rate pair of the oversampled modes
    std::array<Biquad, 2> square_low_pass;  // internal-rate pair of the square bank
    Biquad click_low_pass;                  // output rate
    Biquad tone_filter;                     // output rate, left (and mono) signal
    Biquad tone_filter_right;               // output rate, right signal of stereo noise
    double level = 0.0;                     // linear
    double pan_left = 0.0;
    double pan_right = 0.0;
    int choke = -1;

    // Run-time state.
    bool active = false;
    std::uint64_t age = 0;  // samples since the last hit (saturating)
    double hit_level = 0.0;
    double fade = 1.0;
    double fade_keep = 1.0;
    std::array<std::uint64_t, MAX_BURSTS> pending_bursts = {};
    std::size_t pending_first = 0;  // pending_bursts[pending_first .. pending_count)
    std::size_t pending_count = 0;
    double burst = 0.0;
    double tail = 0.0;
    double click_level = 0.0;

    // One output-rate sample of the square-oscillator bank: `steps` internal samples of the
    // oscillators' mean band-limited square (PolyBLEP) through the internal low-pass pair;
    // the last is returned. 0 through the filters when the voice has no oscillator.
    [[nodiscard]] double square() noexcept;

    // Adds one output sample to (left, right), drawing noise from `random` scaled by
    // `noise_scale`, and advances the voice; falls inactive (clearing its filters) when it
    // has become inaudible at least 65 samples after its hit. Only for an active voice.
    void render(SplitMix64& random, double noise_scale, double& left, double& right) noexcept;

    // Sets every filter memory to zero.
    void clear_filters() noexcept;

    // Number of pending noise bursts.
    [[nodiscard]] std::size_t pending() const noexcept { return pending_count - pending_first; }
};

}  // namespace rhombel_core::stream::machine
