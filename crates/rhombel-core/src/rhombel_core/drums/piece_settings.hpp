#pragma once
// The knob values every piece design reads.
#include "rhombel_core/params/params.hpp"

namespace rhombel_core::drums {

// The knob values of a sound that the piece designs read, each as the parameter set
// holds it (no clamping here). Built once by the kit engine's construction and shared
// read-only with the thirteen build threads. A plain value; the defaults are those of
// the default sound.
struct PieceSettings {
    double hardness = 0.5;   // drum_hardness, 0..1
    double tuning = 0.0;     // drum_tuning, semitones
    double ring = 1.0;       // drum_ring, factor
    double wires = 1.0;      // snare_wires
    double variation = 1.0;  // hit_variation
    double glide = 1.0;      // drum_glide
    double range_db = 24.0;  // dynamic range in dB: dynamics when above 0, else dynamic_range
    // group levels in dB
    double kick_level = 0.0;
    double snare_level = 0.0;
    double hihat_level = 0.0;
    double toms_level = 0.0;
    double cymbals_level = 0.0;
    // tuning offsets in semitones, added to `tuning`
    double kick_tuning = 0.0;
    double snare_tuning = 0.0;
    double toms_tuning = 0.0;
    // ring factors, multiplied by `ring`
    double kick_ring = 1.0;
    double snare_ring = 1.0;
    double toms_ring = 1.0;
    double hihat_ring = 1.0;
    double cymbals_ring = 1.0;
    // muffle amounts (0 = open)
    double kick_muffle = 0.0;
    double snare_muffle = 0.0;
    double toms_muffle = 0.0;
    double kick_beater = 0.0;  // 0 felt .. 1 hard
    double kick_size = 22.0;   // inches
    double toms_size = 14.0;   // inches

    // Reads the knob values from a parameter set in the order of the fields above
    // (`dynamic_range` only when `dynamics` is not above 0). Any thread; no allocation.
    [[nodiscard]] static PieceSettings from_params(const params::Params& params);

    friend bool operator==(const PieceSettings&, const PieceSettings&) = default;
};

}  // namespace rhombel_core::drums
