#pragma once
// Small hand-made pieces and hits for the voice tests.
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "rhombel_core/drums/hit.hpp"
#include "rhombel_core/drums/piece.hpp"
#include "rhombel_core/rng.hpp"

namespace voice_test {

using rhombel_core::drums::Dense;
using rhombel_core::drums::Hit;
using rhombel_core::drums::Kind;
using rhombel_core::drums::Mode;
using rhombel_core::drums::Piece;

inline constexpr double DECAY = 6.907;

// A membrane mode of order (m, n) with Bessel zero j, ringing for t60 seconds.
inline Mode membrane(double hz, double t60, std::uint64_t m, std::uint64_t n, double j, bool tail = false) {
    Mode mode;
    mode.hz = hz;
    mode.decay = DECAY / t60;
    mode.mn = std::pair{m, n};
    mode.j = j;
    mode.out = 1;
    mode.tail = tail;
    return mode;
}

// A plate mode (no mn) ringing for t60 seconds.
inline Mode plate(double hz, double t60, double drawn = 0.5, double out = 1) {
    Mode mode;
    mode.hz = hz;
    mode.decay = DECAY / t60;
    mode.drawn = drawn;
    mode.out = out;
    return mode;
}

// A quiet piece of the given kind with no modes, bands or noises of its own.
inline Piece bare(Kind kind = Kind::Tom1) {
    Piece piece;
    piece.kind = kind;
    piece.contact = 0.0003;
    piece.strike = 0.25;
    piece.level = 0.5;
    piece.click_t60 = 0.015;
    piece.rattle_t60 = 0.04;
    piece.click_steep = true;
    return piece;
}

// `count` plate modes spread between 300 Hz and 12 kHz, all ringing for t60 seconds.
inline std::vector<Mode> plate_modes(std::size_t count, double t60, std::uint64_t seed) {
    rhombel_core::SplitMix64 rng(seed);
    std::vector<Mode> modes;
    for (std::size_t i = 0; i < count; ++i) {
        modes.push_back(plate(300 + 11700 * rng.next_f64(), t60, rng.next_f64() - 0.5, 0.2 + rng.next_f64()));
    }
    return modes;
}

// A hit of amplitude `amp` on every mode and band with unit amplitudes, `width` samples
// wide.
inline Hit hit_of(const Piece& piece, double amp, double width = 3.0, double click = 0.0) {
    Hit hit;
    hit.mode_amps.assign(piece.modes.size(), 1.0);
    hit.band_amps.assign(piece.dense.size(), 1.0);
    hit.width = width;
    hit.len = static_cast<std::uint64_t>(std::ceil(width));
    hit.amp = amp;
    hit.vel_gain = 1;
    hit.click = click;
    return hit;
}

}  // namespace voice_test
