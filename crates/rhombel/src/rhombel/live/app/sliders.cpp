// The sliders: which keys are shown, the selection, setting, nudging and rolling a
// value, its text, and the Space choice the sound matches.
#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "rhombel/live/app/app.hpp"
#include "rhombel/live/app/knob_text.hpp"
#include "rhombel/live/app/settings.hpp"
#include "rhombel/live/panels.hpp"
#include "rhombel_core/numtext.hpp"
#include "rhombel_core/rng.hpp"
#include "rhombel_core/selections/selector.hpp"

namespace rhombel::live {
namespace {

using rhombel_core::params::ParamSpec;
using rhombel_core::params::TABLE;

// The key must name a row of TABLE; an unknown one goes to abort_with instead of coming back as an
// error. The result refers to the table's own row, so nothing is copied.
const ParamSpec& slider_spec(std::string_view key) {
    const auto row = Params::index(key);
    if (!row) rhombel_core::abort_with("known parameter");
    return TABLE[*row];
}

}  // namespace

// One nudge's size: a hundredth of the range, rounded down to a power of ten. A range of 24 gives
// 0.24 and so 0.1; a range of 127 gives 1.27 and so 1. The range must be above zero for the
// logarithm.
double knob_unit(double range) { return std::pow(10.0, std::floor(std::log10(range / 100.0))); }

// Larger values get fewer decimals, but never fewer than the knob's unit needs, so that a nudge
// shows in the text. From -12 to 12 the unit is 0.1: 3.5 reads "3.50", while 12 would read "12"
// and is written again as "12.0".
std::string fmt_knob(double value, double minimum, double maximum) {
    const double unit = knob_unit(maximum - minimum);
    const int digits = std::max(0, static_cast<int>(std::round(-std::log10(unit))));
    const double a = std::abs(value);
    std::string first;
    if (a >= 100 || (a >= 10 && value == std::trunc(value))) {
        first = rhombel_core::numtext::fixed(value, 0);
    } else if (a >= 10) {
        first = rhombel_core::numtext::fixed(value, 1);
    } else {
        first = rhombel_core::numtext::fixed(value, 2);
    }
    const auto dot = first.find('.');
    const int decimals = dot == std::string::npos ? 0 : static_cast<int>(first.size() - dot - 1);
    if (decimals < digits) return fmt::format("{:.{}f}", value, digits);
    return first;
}

// Level 2 leaves out the first three panels and level 3 shows them all, so the order of PANELS
// decides what each level holds. selected_slider counts in the list returned here.
std::vector<std::string_view> App::visible(std::uint8_t level) {
    std::vector<std::string_view> keys;
    const std::size_t from = level >= 3 ? 0 : 3;
    if (level < 2) return keys;
    for (std::size_t p = from; p < PANELS.size(); ++p)
        for (std::string_view k : PANELS[p].knobs) keys.push_back(k);
    return keys;
}

std::optional<std::string_view> App::selected() const {
    const auto keys = visible(sliders);
    if (keys.empty()) return std::nullopt;
    // The stored index may lie past the end of a shorter list and then means the last key. The
    // empty list has to be dealt with first, as size() - 1 would wrap around.
    return keys[std::min(keys.size() - 1, selected_slider)];
}

void App::set_sliders(std::uint8_t level) {
    const std::uint8_t next = level == 0 ? 1 : std::min<std::uint8_t>(level, 3);
    // Read before sliders changes, because selected() looks the index up in the level now shown.
    // The same key is then searched for in the new list, and the first one is taken when it isn't
    // there.
    const auto was = selected();
    sliders = next;
    selected_slider = 0;
    if (was) {
        const auto keys = visible(next);
        if (const auto at = std::find(keys.begin(), keys.end(), *was); at != keys.end())
            selected_slider = static_cast<std::size_t>(at - keys.begin());
    }
    keep("sliders", std::to_string(next));
    status = fmt::format("Settings: {}.", next == 1 ? "hidden" : next == 2 ? "mix & touch (the bottom row)" : "all");
}

void App::set_knob_to(std::string_view key, double value, bool fine) {
    const ParamSpec& row = slider_spec(key);
    const double step = (row.max - row.min) / 1000.0;
    double v = std::clamp(value, row.min, row.max);
    // The eq_ keys move on a grid of halves, or of tenths when fine: 3.37 becomes 3.5 or 3.4. For
    // other keys fine changes nothing.
    if (key.starts_with("eq_")) {
        v = fine ? std::round(v * 10.0) / 10.0 : std::round(v * 2.0) * 0.5;
    } else {
        v = std::round(v / step) * step;
    }
    // The grid counts from zero, so a default may lie between two of its points; a value less than
    // half a step away takes the default exactly.
    if (std::abs(v - row.default_) < step * 0.5) v = row.default_;
    // Rounding to the grid can step past either end, hence the second clamp.
    v = std::clamp(v, row.min, row.max);
    // Each accepted change sets the time anew, so a run of quick changes puts the rebuild off
    // until 250 ms after the last.
    if (params.set(row.name, v)) rebuild_at = now() + std::chrono::milliseconds(250);
}

void App::nudge(double steps) {
    const auto key = selected();
    if (!key) return;
    const ParamSpec& row = slider_spec(*key);
    const double unit = knob_unit(row.max - row.min);
    // The current value is first brought to a whole number of units and the steps are added after:
    // 3.47 with a unit of 0.1 and one step up gives 35 + 1 units, 3.6.
    const double v = std::clamp((steps + std::round(params.get(row.name) / unit)) * unit, row.min, row.max);
    if (params.set(row.name, v)) rebuild_at = now() + std::chrono::milliseconds(250);
}

void App::adjust(double fraction) {
    const auto key = selected();
    if (!key) return;
    const ParamSpec& row = slider_spec(*key);
    set_knob_to(*key, params.get(row.name) + fraction * (row.max - row.min), false);
}

void App::roll(const std::array<double, rhombel_core::params::COUNT>& base, double spread, double limit) {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    // A clock set before 1970 gives a negative count and takes one fixed seed instead.
    const std::uint64_t seed =
        ns < 0 ? rhombel_core::SplitMix64::GAMMA - 1 : static_cast<std::uint64_t>(ns) ^ rhombel_core::SplitMix64::GAMMA;
    roll_seeded(base, spread, limit, seed);
}

// Each value is rolled around base and not around the present one, so repeated rolls don't wander
// off. The same base and seed give the same sound as long as the first panel's knobs keep their
// order, since each takes the next four draws.
void App::roll_seeded(const std::array<double, rhombel_core::params::COUNT>& base, double spread, double limit,
                      std::uint64_t seed) {
    rhombel_core::SplitMix64 random(seed);
    for (std::string_view key : PANELS[0].knobs) {
        const auto index = *Params::index(key);
        const ParamSpec& row = TABLE[index];
        double sum = 0;
        for (int i = 0; i < 4; ++i) sum += random.next_f64();
        // Four even draws between 0 and 1 sum to 2 on average with a variance of 1/3; this brings
        // them to mean 0 and deviation 1, roughly a bell curve. A sum of 3 gives 1.732.
        const double z = sum * 1.732 - 3.464;
        const double w = std::clamp(z * spread, -limit, limit);
        const double b = base[index];
        const double ratio = row.min > 0 ? row.max / row.min : 0.0;
        // A positive range spanning a factor of 8 or more is rolled by ratio, others by distance.
        // From 1 to 16, a base of 2 with w = 0.25 becomes 2 * 16^0.25 = 4; from 0 to 2 the same w
        // adds 0.5.
        double v = row.min > 0 && ratio >= 8 ? b * std::pow(ratio, w) : b + w * (row.max - row.min);
        if (std::isnan(b)) {
            v = std::clamp(v, row.min, row.max);
        } else {
            // A base outside the knob's range widens the limits as far as itself, so a small roll
            // isn't pulled back to the range's end.
            v = std::clamp(v, std::min(row.min, b), std::max(row.max, b));
        }
        (void)params.set(row.name, v);
    }
    rebuild_at = now() + std::chrono::milliseconds(100);
}

std::string App::selections() {
    // The cache holds a copy of the parameters it was worked out for, so any change to them makes
    // it miss and nobody has to clear it.
    if (selection_cache && selection_cache->first == params) return selection_cache->second;
    const auto* choice = rhombel_core::selections::Selector::current(params.values());
    std::string name = choice != nullptr ? std::string(choice->name) : std::string("custom");
    selection_cache = std::make_pair(params, name);
    return name;
}

}  // namespace rhombel::live
