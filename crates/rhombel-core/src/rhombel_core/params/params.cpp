#include "rhombel_core/params/params.hpp"

#include <cmath>

#include "rhombel_core/numtext.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel_core::params {
namespace {}  // namespace

Params::Params() noexcept {
    for (std::size_t i = 0; i < COUNT; ++i) values_[i] = TABLE[i].default_;
}

std::optional<std::size_t> Params::index(std::string_view name) noexcept {
    if (name == "room" || name == "reverb_mix")
        name = "reverb_amount";
    else if (name == "room_size")
        name = "reverb_size";
    for (std::size_t i = 0; i < COUNT; ++i)
        if (TABLE[i].name == name) return i;
    return std::nullopt;
}

Status Params::set(std::string_view name, double value) {
    if (name == "pattern") return {};
    const auto i = index(name);
    if (!i) return fail("unknown parameter '{}' (see `rhombel-cli params`)", one_line(name));
    const ParamSpec& row = TABLE[*i];
    if (!std::isfinite(value) || value < row.min || value > row.max)
        return fail("parameter '{}' = {} out of range [{}, {}]", name, numtext::brief(value), numtext::brief(row.min),
                    numtext::brief(row.max));
    values_[*i] = value;
    return {};
}

double Params::get(std::string_view name) const {
    const auto i = index(name);
    if (!i) abort_with(fmt::format("unknown param {}", name));
    return values_[*i];
}

Status Params::set_curve(std::string_view name, const Bars&) {
    // No parameter of this table takes a curve.
    return fail("'{}' takes no curve (no knob takes one yet)", one_line(name));
}

Status Params::apply_curve(std::string_view text) {
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) return fail("expected knob=b1,...,b{}, got '{}'", 8, one_line(text));
    std::vector<double> bars;
    std::string_view rest = text.substr(eq + 1);
    while (true) {
        const auto comma = rest.find(',');
        const auto piece = numtext::trim(rest.substr(0, comma));
        const auto v = numtext::parse(piece);
        if (!v) return fail("invalid number in '{}'", one_line(text));
        bars.push_back(*v);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (bars.size() != 8) return fail("a curve has {} bars (C1 to C8): '{}'", 8, one_line(text));
    Bars b{};
    for (std::size_t i = 0; i < 8; ++i) b[i] = bars[i];
    return set_curve(numtext::trim(text.substr(0, eq)), b);
}

std::vector<std::pair<const ParamSpec*, double>> Params::iter() const {
    std::vector<std::pair<const ParamSpec*, double>> rows;
    rows.reserve(COUNT);
    for (std::size_t i = 0; i < COUNT; ++i) rows.emplace_back(&TABLE[i], values_[i]);
    return rows;
}

std::vector<std::pair<std::string_view, Bars>> Params::curves() const {
    std::vector<std::pair<std::string_view, Bars>> out;
    out.reserve(curves_.size());
    for (const auto& [i, bars] : curves_) out.emplace_back(TABLE[i].name, bars);
    return out;
}

Result<Params> preset(std::string_view name) {
    if (name == "default") return Params{};
    return fail("unknown preset '{}' (see `rhombel-cli presets`)", one_line(name));
}

}  // namespace rhombel_core::params
