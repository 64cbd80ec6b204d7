#include "rhombel_core/drums/design_tables.hpp"

namespace rhombel_core::drums {

const std::array<DrumRow, DRUM_ROWS> DRUMS = {{
    // kind, base Hz, divisor of the base, radius m, sag factor, sag cap, ratio limit, T60, partners
    {Kind::Kick, 55.0, 1.0, 0.28, 0.15, 0.3, 9.0, {0.45, 0.35, 0.25}, &KICK_PARTNERS},
    {Kind::Snare, 182.0, 1.0, 0.178, 0.1, 0.3, 10.0, {0.25, 0.5, 0.45}, &SNARE_PARTNERS},
    {Kind::Tom1, 125.0, 0.88, 0.152, 0.12, 0.3, 9.0, {2.0, 0.8, 0.35}, &HIGH_TOM_PARTNERS},
    {Kind::Tom2, 95.0, 0.88, 0.178, 0.12, 0.3, 9.0, {2.0, 0.8, 0.35}, &OTHER_TOMS_PARTNERS},
    {Kind::Tom3, 68.0, 0.88, 0.203, 0.12, 0.3, 9.0, {2.0, 0.8, 0.35}, &OTHER_TOMS_PARTNERS},
}};

const std::array<PlateRow, PLATE_ROWS> PLATES = {{
    // kind, density, lowest, highest (0 = top), roll-off, T60, sqrt ring, spread, wash from, wash level
    {Kind::HiHatClosed, 0.08333333333333333, 200.0, 1200.0, 11000.0, {0.09, 0.21, 0.3}, true, 1.0, 0.0, 0.0},
    {Kind::HiHatPedal, 0.08333333333333333, 200.0, 1200.0, 9000.0, {0.12, 0.3, 0.4}, true, 1.0, 0.0, 0.0},
    {Kind::HiHatOpen,
     0.047619047619047616,
     200.0,
     0.0,
     11000.0,
     {1.7999999999999998, 2.52, 1.7999999999999998},
     false,
     1.0,
     0.0,
     0.0},
    {Kind::Ride, 0.05555555555555555, 150.0, 12000.0, 11000.0, {5.0, 6.5, 2.0}, false, 1.0, 2000.0, 0.05},
    {Kind::Crash, 0.06896551724137931, 250.0, 12000.0, 9000.0, {5.5, 6.5, 3.5}, false, 0.8, 2000.0, 0.1},
    {Kind::Crash2, 0.07731774251282664, 236.11111111111111, 12000.0, 9000.0, {5.5, 6.5, 3.5}, false, 0.8, 2000.0, 0.1},
    {Kind::China, 0.07692307692307693, 280.0, 12000.0, 4500.0, {6.5, 5.5, 2.0}, false, 1.0, 1000.0, 0.2},
    {Kind::Splash, 0.023863500775563776, 700.0, 12000.0, 11000.0, {4.0, 2.5, 1.6}, false, 0.8, 2000.0, 0.1},
}};

const std::array<ScalarRow, KIND_COUNT> SCALARS = {{
    // kind, contact, beta, strike, glide, level dB, pan, vary_db, vary_place, vary_contact, vary_modes
    {Kind::Kick, 0.0006, 0.45, 0.3, 0.15, -1.3, 0.0, 0.2, 0.02, 0.03, 0.06},
    {Kind::Snare, 0.0004, 0.2, 0.2, 0.05, -8.0, 0.0, 0.55, 0.04, 0.05, 0.12},
    {Kind::HiHatClosed, 0.00012, 0.4, 0.5, 0.0, -40.6, -0.35, 0.5, 0.0, 0.08, 0.25},
    {Kind::Tom1, 0.0003, 0.3, 0.25, 0.13, -10.5, -0.15, 0.45, 0.03, 0.04, 0.1},
    {Kind::Tom2, 0.0003, 0.3, 0.25, 0.13, -9.4, 0.1, 0.45, 0.03, 0.04, 0.1},
    {Kind::Tom3, 0.0003, 0.3, 0.25, 0.13, -8.9, 0.4, 0.45, 0.03, 0.04, 0.1},
    {Kind::HiHatOpen, 0.00012, 0.4, 0.5, 0.0, -25.1, -0.35, 0.5, 0.0, 0.08, 0.25},
    {Kind::HiHatPedal, 0.00015, 0.4, 0.5, 0.0, -40.8, -0.35, 0.5, 0.0, 0.08, 0.25},
    {Kind::Ride, 0.0001, 0.4, 0.5, 0.0, -39.3, 0.45, 0.5, 0.0, 0.08, 0.25},
    {Kind::Crash, 0.00012, 0.4, 0.5, 0.0, -23.0, -0.5, 0.5, 0.0, 0.08, 0.25},
    {Kind::Crash2, 0.00012, 0.4, 0.5, 0.0, -24.8, 0.55, 0.5, 0.0, 0.08, 0.25},
    {Kind::China, 0.00012, 0.4, 0.5, 0.0, -23.2, 0.7, 0.5, 0.0, 0.08, 0.3},
    {Kind::Splash, 0.0001, 0.4, 0.5, 0.0, -32.7, -0.25, 0.5, 0.0, 0.08, 0.25},
}};

const std::array<NoiseRow, KIND_COUNT> NOISES = {{
    // kind, wires, wire_threshold, rattle, rattle_t60, click, click_t60, click_hz, click_steep, brush_patch
    {Kind::Kick, 0.0, 0.0, 0.0, 0.0, 0.003, 0.015, 0.0, true, 0.0},
    {Kind::Snare, 0.284, 0.001, 0.0, 0.0, 0.0, 0.03, 1000.0, true, 0.3},
    {Kind::HiHatClosed, 0.0, 0.0, 0.2, 0.04, 0.0, 0.015, 0.0, true, 0.0},
    {Kind::Tom1, 0.0, 0.0, 0.0, 0.0, 0.07, 0.015, 0.0, true, 0.0},
    {Kind::Tom2, 0.0, 0.0, 0.0, 0.0, 0.07, 0.015, 0.0, true, 0.0},
    {Kind::Tom3, 0.0, 0.0, 0.0, 0.0, 0.07, 0.015, 0.0, true, 0.0},
    {Kind::HiHatOpen, 0.0, 0.0, 0.025, 3.0, 0.0, 0.015, 0.0, true, 0.0},
    {Kind::HiHatPedal, 0.0, 0.0, 0.4, 0.05, 0.0, 0.015, 0.0, true, 0.0},
    {Kind::Ride, 0.0, 0.0, 0.0, 0.0, 17.5, 0.004, 0.0, false, 0.0},
    {Kind::Crash, 0.0, 0.0, 0.0, 0.0, 0.9450000000000001, 0.006, 0.0, false, 0.0},
    {Kind::Crash2, 0.0, 0.0, 0.0, 0.0, 0.9450000000000001, 0.006, 0.0, false, 0.0},
    {Kind::China, 0.0, 0.0, 0.0, 0.0, 0.03542750348699199, 0.015, 0.0, false, 0.0},
    {Kind::Splash, 0.0, 0.0, 0.0, 0.0, 0.063, 0.015, 0.0, false, 0.0},
}};

std::span<const double> heard_table(Kind kind) noexcept {
    switch (kind) {
        case Kind::Kick: return HEARD_KICK;
        case Kind::Snare: return HEARD_SNARE;
        case Kind::HiHatClosed:
        case Kind::HiHatPedal: return HEARD_CLOSED_HATS;
        case Kind::Tom1:
        case Kind::Tom2:
        case Kind::Tom3: return HEARD_TOMS;
        case Kind::HiHatOpen: return HEARD_OPEN_HAT;
        case Kind::Ride: return HEARD_RIDE;
        case Kind::Crash:
        case Kind::Crash2: return HEARD_CRASH;
        case Kind::China: return HEARD_CHINA;
        case Kind::Splash: return HEARD_SPLASH;
    }
    return HEARD_KICK;
}

}  // namespace rhombel_core::drums
