#pragma once
// The physical model of one kit piece: its modes, noise bands and strike figures.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rhombel_core/drums/dense.hpp"
#include "rhombel_core/drums/hit.hpp"
#include "rhombel_core/drums/kind.hpp"
#include "rhombel_core/drums/mode.hpp"

namespace rhombel_core::drums {

// Where or how a piece is struck, 0..5: 0 stick on the head or the bow, 1 bell, 2 edge,
// 3 rim only (cross-stick), 4 rimshot, 5 brush.
using Zone = std::uint8_t;
inline constexpr Zone ZONE_COUNT = 6;

// One kit piece's model. Designed by design_piece, its range_db calibrated afterwards,
// then owned by its voice; a hit never changes it. A plain value: copying copies the two
// lists, `heard` keeps referring to the same fixed table.
struct Piece {
    Kind kind = Kind::Kick;
    std::vector<Mode> modes;        // the partials
    std::vector<Dense> dense;       // the noise bands
    double contact = 0.0;           // contact time in s at unit velocity gain in zone 0
    double beta = 0.0;              // contact time scales with the velocity gain to the power -beta
    double strike = 0.0;            // usual strike position, fraction of the radius
    std::span<const double> heard;  // spectral envelope in dB per third octave above the lowest mode (static table)
    double glide = 0.0;             // depth of the pitch fall after a hard strike
    double range_db = 0.0;          // dynamic span in dB between velocity 127 and 1
    double level = 0.0;             // linear output level
    double pan = 0.0;               // -1 left .. +1 right
    double wires = 0.0;             // snare-wire buzz amount (0 = none)
    double wire_threshold = 0.0;    // level below which the wires stop buzzing
    double rattle = 0.0;            // amount of the hi-hat's rattle noise
    double rattle_t60 = 0.0;        // T60 of the rattle in s
    double click = 0.0;             // amount of the strike click noise
    double click_t60 = 0.0;         // T60 of the click in s
    double click_hz = 0.0;          // centre of the click band in Hz (0 = the voice's default)
    bool click_steep = false;       // the click's band filter is the steeper kind
    double brush_patch = 0.0;       // brush contact patch radius as a fraction of the radius (0 = a point)
    double vary_db = 0.0;           // std. deviation in dB of the strike gain
    double vary_place = 0.0;        // std. deviation of the strike position
    double vary_contact = 0.0;      // std. deviation of the contact-time factor
    double vary_modes = 0.0;        // std. deviation of each mode's and band's excitation factor

    // Each mode's excitation by a stick at strike position p (fraction of the radius):
    // `drawn` for a mode without `mn`, else the membrane shape 0.3 J_m(j r) / sqrt(norm)
    // with r = p clamped to 0..0.95. Any thread; allocates the result.
    [[nodiscard]] static std::vector<double> shares(std::span<const Mode> modes, double p);

    // The hit of a strike at `velocity` (0 counts as 1, above 127 as 127) in `zone` (0..5;
    // another value aborts) at `rate` Hz. Advances `state` by exactly one SplitMix64 draw;
    // the piece is not changed. Any thread (the render thread for notes); allocates the
    // hit's two lists, takes no lock.
    [[nodiscard]] Hit hit_at(std::uint8_t velocity, Zone zone, double rate, std::uint64_t& state) const;

    friend bool operator==(const Piece& a, const Piece& b);
};

// The text form: "Piece { kind: Kick, modes: [Mode { ... }, ...], dense: [...], contact: ..., ... }",
// the key of the calibration memo and cache. Any thread; allocates.
[[nodiscard]] std::string to_string(const Piece& piece);

}  // namespace rhombel_core::drums
