#pragma once
// A sound's reverb settings, taken from its parameter set, and their text form, which
// names a built room.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "rhombel_core/params/param_spec.hpp"

namespace rhombel_core::dsp {

struct ReverbSpec {
    double amount;          // wet level 0..1
    double decay;           // RT60, seconds
    double size;            // 0 small .. 1 large
    double predelay;        // seconds
    double brightness;      // 0 dark .. 1 bright
    std::size_t character;  // 0 = the first generator, 1..28 = a room, larger = as 0

    // The settings of a full parameter set (44 values in table order), or nothing when
    // "reverb_amount" is not above 0 (NaN included). The room number is
    // "reverb_character" rounded half away from zero, negatives (and NaN) giving 0.
    // Values are not clamped here. Any thread; no allocation.
    [[nodiscard]] static std::optional<ReverbSpec> from_params(
        const std::array<double, params::COUNT>& values) noexcept;

    // "ReverbSpec { amount: 0.3, decay: 2.3, size: 0.85, predelay: 0.022,
    // brightness: 0.45, character: 15 }": each float in its shortest form with at least
    // one fractional digit (an exponent below 1e-4 or from 1e16 up). Allocates.
    [[nodiscard]] std::string text() const;

    friend bool operator==(const ReverbSpec&, const ReverbSpec&) = default;
};

// The key that names a built room: "off" without settings, otherwise the settings'
// text, " at ", the rate (shortest form, no exponent, no fraction when whole),
// " seed " and the seed. Equal keys mean equal settings, rate and seed. Allocates.
[[nodiscard]] std::string room_key(const std::optional<ReverbSpec>& spec, double rate, std::uint64_t seed);

}  // namespace rhombel_core::dsp
