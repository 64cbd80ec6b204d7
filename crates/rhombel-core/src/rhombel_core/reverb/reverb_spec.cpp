#include "rhombel_core/reverb/reverb_spec.hpp"

#include <cmath>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "rhombel_core/numtext.hpp"
#include "rhombel_core/params/params.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel_core::dsp {

namespace {

double value_of(const std::array<double, params::COUNT>& values, std::string_view name) noexcept {
    const auto i = params::Params::index(name);
    if (!i) abort_with(fmt::format("no parameter {}", name));
    return values[*i];
}

// Rounded half away from zero; negatives and NaN give 0, values past the largest
// machine word saturate.
std::size_t room_number(double v) noexcept {
    const double r = std::round(v);
    if (!(r > 0.0)) return 0;
    if (r >= 18446744073709551616.0) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(r);
}

}  // namespace

std::optional<ReverbSpec> ReverbSpec::from_params(const std::array<double, params::COUNT>& values) noexcept {
    const double amount = value_of(values, "reverb_amount");
    if (!(amount > 0.0)) return std::nullopt;
    return ReverbSpec{amount,
                      value_of(values, "reverb_decay"),
                      value_of(values, "reverb_size"),
                      value_of(values, "reverb_predelay") / 1000.0,
                      value_of(values, "reverb_brightness"),
                      room_number(value_of(values, "reverb_character"))};
}

std::string ReverbSpec::text() const {
    return fmt::format(
        "ReverbSpec {{ amount: {}, decay: {}, size: {}, predelay: {}, brightness: {}, "
        "character: {} }}",
        numtext::debug(amount), numtext::debug(decay), numtext::debug(size), numtext::debug(predelay),
        numtext::debug(brightness), character);
}

std::string room_key(const std::optional<ReverbSpec>& spec, double rate, std::uint64_t seed) {
    if (!spec) return "off";
    return fmt::format("{} at {} seed {}", spec->text(), numtext::plain(rate), seed);
}

}  // namespace rhombel_core::dsp
