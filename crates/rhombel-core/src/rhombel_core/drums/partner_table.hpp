#pragma once
// The constants that make a drum's membrane modes less ideal (see drums::partners).
#include <array>
#include <limits>

namespace rhombel_core::drums {

// Sixteen constants driving drums::partners for one drum.
struct PartnerTable {
    double split_lo = 0.0;                // smallest relative split of a degenerate pair
    double split_hi = 0.0;                // largest relative split (0 = no splitting)
    double shell_out = 0.0;               // output factor of each membrane mode's short copy (0 = none)
    double shell_t60 = 0.0;               // T60 in s of those copies
    double partner_db = 0.0;              // level in dB of each detuned partner (-inf = none)
    double partner_low_db = 0.0;          // dB added for partners of low modes
    std::array<double, 3> partner_t60{};  // T60 triple of the partners
    double detune = 0.0;                  // largest relative detuning of a partner
    double t60_scale = 1.0;               // factor on the T60 of every membrane mode
    double low_t60_scale = 1.0;           // further factor on the T60 of low membrane modes
    double band_t60_scale = 1.0;          // factor on the T60 of every dense band
    double burst_level = 0.0;             // level factor of a short copy of every band (0 = none)
    double burst_t60 = 0.0;               // T60 in s of those copies
    double low_limit = 0.0;               // a mode is low below this factor times the lowest membrane mode
};

// The four drums' tables (immutable; read from any thread).
extern const PartnerTable KICK_PARTNERS;
extern const PartnerTable SNARE_PARTNERS;
extern const PartnerTable HIGH_TOM_PARTNERS;    // Tom1
extern const PartnerTable OTHER_TOMS_PARTNERS;  // Tom2, Tom3

}  // namespace rhombel_core::drums
