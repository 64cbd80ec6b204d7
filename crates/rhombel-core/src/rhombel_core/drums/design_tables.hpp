#pragma once
// The fixed figures of the thirteen piece designs: the heard envelopes, the drums'
// membranes, the hi-hats' and cymbals' plates, and each Kind's strike, level, noise and
// click figures. Immutable; read from any thread.
#include <array>
#include <span>

#include "rhombel_core/drums/kind.hpp"
#include "rhombel_core/drums/mode_design.hpp"
#include "rhombel_core/drums/partner_table.hpp"

namespace rhombel_core::drums {

// Spectral envelopes in dB, entry i for i third octaves above the piece's lowest mode.
// Kick
inline constexpr std::array<double, 34> HEARD_KICK = {-13.9, -19.4, -19.7, -7.5,  -8.6,  -26.1, -42.0, -37.6, -43.4,
                                                      -64.2, -64.3, -63.9, -70.7, -67.6, -71.6, -75.8, -68.8, -65.2,
                                                      -69.1, -64.7, -77.6, -80.9, -49.2, -47.9, -62.3, -60.0, -60.6,
                                                      -61.2, -61.8, -62.4, -63.0, -63.6, -64.2, -64.8};
// Snare
inline constexpr std::array<double, 34> HEARD_SNARE = {-9.0,  6.0,   6.0,   -18.5, -5.3,  -11.9, -21.5, -27.0, -23.7,
                                                       -31.9, -32.8, -31.3, -31.9, -37.2, -60.4, -84.1, -86.4, -89.9,
                                                       -90.0, -90.0, -90.0, -90.0, -90.0, -90.0, -90.0, -90.0, -90.0,
                                                       -90.0, -90.0, -90.0, -90.0, -90.0, -90.0, -90.0};
// HiHatClosed, HiHatPedal
inline constexpr std::array<double, 34> HEARD_CLOSED_HATS = {
    5.2,  -1.7, -3.3, -12.7, -9.6, -12.4, -22.5, -22.9, -20.2, -20.8, -23.5, -24.4, -22.4, -17.4, -14.7, -14.3, -9.1,
    -1.0, 3.9,  5.7,  5.7,   5.7,  5.7,   5.7,   5.7,   5.7,   5.7,   5.7,   5.7,   5.7,   5.7,   5.7,   5.7,   5.7};
// Tom1, Tom2, Tom3
inline constexpr std::array<double, 34> HEARD_TOMS = {-8.6,  6.0,   -2.7,  -12.8, -8.3,  -13.3, -24.0, -32.6, -35.0,
                                                      -42.5, -43.9, -46.2, -52.4, -52.6, -53.1, -55.5, -56.7, -60.7,
                                                      -75.7, -90.0, -90.0, -90.0, -90.0, -90.0, -90.0, -90.0, -90.0,
                                                      -90.0, -90.0, -90.0, -90.0, -90.0, -90.0, -90.0};
// HiHatOpen
inline constexpr std::array<double, 34> HEARD_OPEN_HAT = {-24.7, -40.5, -32.6, -19.6, -17.6, -22.9, -25.0, -20.4, -29.1,
                                                          -33.0, -34.8, -36.2, -28.3, -24.1, -25.5, -21.3, -10.2, -7.4,
                                                          -8.7,  -6.9,  -6.9,  -6.9,  -6.9,  -6.9,  -6.9,  -6.9,  -6.9,
                                                          -6.9,  -6.9,  -6.9,  -6.9,  -6.9,  -6.9,  -6.9};
// Ride
inline constexpr std::array<double, 34> HEARD_RIDE = {-16.7, -39.7, -36.2, -13.7, -7.8,  -24.9, -19.4, -17.6, -27.6,
                                                      -15.2, -26.2, -37.1, -18.3, -17.2, -25.3, -15.9, -8.7,  -9.6,
                                                      -6.2,  -3.1,  -4.3,  -4.3,  -4.3,  -4.3,  -4.3,  -4.3,  -4.3,
                                                      -4.3,  -4.3,  -4.3,  -4.3,  -4.3,  -4.3,  -4.3};
// Crash, Crash2
inline constexpr std::array<double, 34> HEARD_CRASH = {-37.0, -25.7, -28.8, -24.8, -23.5, -33.1, -34.0, -35.9, -36.8,
                                                       -33.6, -36.8, -32.6, -27.7, -33.9, -33.8, -29.9, -27.0, -24.5,
                                                       -24.2, -22.4, -22.4, -22.4, -22.4, -22.4, -22.4, -22.4, -22.4,
                                                       -22.4, -22.4, -22.4, -22.4, -22.4, -22.4, -22.4};
// China
inline constexpr std::array<double, 34> HEARD_CHINA = {-5.5,  -21.6, -49.4, -42.1, -35.0, -35.9, -25.6, -23.5, -26.9,
                                                       -27.0, -33.0, -32.6, -32.6, -40.3, -35.6, -27.1, -23.6, -21.6,
                                                       -21.3, -19.5, -19.5, -19.5, -19.5, -19.5, -19.5, -19.5, -19.5,
                                                       -19.5, -19.5, -19.5, -19.5, -19.5, -19.5, -19.5};
// Splash
inline constexpr std::array<double, 34> HEARD_SPLASH = {-5.5,  -12.2, -32.0, -28.5, -32.3, -41.4, -36.1, -34.0, -30.7,
                                                        -23.5, -23.2, -17.2, -13.3, -20.4, -20.3, -16.4, -13.5, -11.0,
                                                        -10.7, -8.9,  -8.9,  -8.9,  -8.9,  -8.9,  -8.9,  -8.9,  -8.9,
                                                        -8.9,  -8.9,  -8.9,  -8.9,  -8.9,  -8.9,  -8.9};

// The heard envelope of a Kind.
[[nodiscard]] std::span<const double> heard_table(Kind kind) noexcept;

// A drum's membrane: f0 = 2^(t/12) x base_hz / divisor / size factor, radius x size factor,
// sag = min(sag x size factor, sag_cap). The snare has no size factor (1).
struct DrumRow {
    Kind kind;
    double base_hz;
    double divisor;
    double radius;
    double sag;
    double sag_cap;
    double limit;
    T60 t60;
    const PartnerTable* partners;
};

inline constexpr std::size_t DRUM_ROWS = 5;
extern const std::array<DrumRow, DRUM_ROWS> DRUMS;

// A hi-hat's or cymbal's plate; highest 0 stands for the top frequency. sqrt_ring: the
// plate rings with the square root of the ring factor. wash_from 0: no wash.
struct PlateRow {
    Kind kind;
    double density;
    double lowest;
    double highest;
    double rolloff;
    T60 t60;
    bool sqrt_ring;
    double spread;
    double wash_from;
    double wash_level;
};

inline constexpr std::size_t PLATE_ROWS = 8;
extern const std::array<PlateRow, PLATE_ROWS> PLATES;

// Strike, level and variation figures (vary_ entries are per unit of hit_variation).
struct ScalarRow {
    Kind kind;
    double contact;
    double beta;
    double strike;
    double glide;
    double level_db;
    double pan;
    double vary_db;
    double vary_place;
    double vary_contact;
    double vary_modes;
};

// Noise and click figures. The snare's wires are a factor on snare_wires; the kick's click
// grows with its beater.
struct NoiseRow {
    Kind kind;
    double wires;
    double wire_threshold;
    double rattle;
    double rattle_t60;
    double click;
    double click_t60;
    double click_hz;
    bool click_steep;
    double brush_patch;
};

// Indexed by Kind number.
extern const std::array<ScalarRow, KIND_COUNT> SCALARS;
extern const std::array<NoiseRow, KIND_COUNT> NOISES;

}  // namespace rhombel_core::drums
