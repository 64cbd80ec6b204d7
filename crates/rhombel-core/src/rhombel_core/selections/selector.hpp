#pragma once
// The Space list: twelve named rooms for the kit, each setting "space_level" and the six
// reverb parameters at once.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "rhombel_core/params/params.hpp"

namespace rhombel_core::selections {

using Override = std::pair<std::string_view, double>;

// One choice of the Space list; static and immutable, read from any thread.
struct Selector {
    std::string_view name;                        // display name
    std::string_view description;                 // one line shown beside the name
    std::span<const Override> overrides;          // set after the reverb type's values
    std::optional<std::string_view> reverb_type;  // a row name of dsp::reverb_types
    double level;                                 // "space_level", dB

    // The first choice in list order whose plain name equals the plain form of `name`
    // (see `plain`), or null. Any thread; allocates only temporaries.
    [[nodiscard]] static const Selector* find(std::string_view name);

    // The seven (parameter name, value) pairs this choice sets, always in the order
    // space_level, reverb_amount, reverb_decay, reverb_size, reverb_predelay,
    // reverb_brightness, reverb_character: table defaults, then the reverb type's six
    // values, then the overrides, then the level. Any thread.
    [[nodiscard]] std::array<std::pair<std::string_view, double>, 7> values() const;

    // Sets the seven pairs in `params` in the order of `values`. The list's values are
    // always in range: a refusal aborts with "{name}: {refusal}".
    void apply(params::Params& params) const;

    // The first choice in list order that a parameter set (44 values in table order)
    // holds, or null. "space_level" is not compared; when both the set's and the
    // choice's "reverb_amount" are exactly 0 the reverb values are not compared either;
    // otherwise each value must lie within 1e-9 of the choice's. Any thread.
    [[nodiscard]] static const Selector* current(const std::array<double, params::COUNT>& values);
};

inline constexpr std::size_t SPACE_COUNT = 12;

// The Space list, in display order (which also decides ties in `find` and `current`).
extern const std::array<Selector, SPACE_COUNT> SPACE;

}  // namespace rhombel_core::selections
