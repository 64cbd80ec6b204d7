// The dynamics setting and the sound's own range, and the per-key curve editor's bars.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "rhombel/live/app/app.hpp"
#include "rhombel/live/app/knob_text.hpp"
#include "rhombel/live/app/settings.hpp"
#include "rhombel/live/label.hpp"

namespace rhombel::live {
namespace {

using rhombel_core::params::Bars;
using rhombel_core::params::TABLE;

// Aborts on a key outside the table, so callers must pass a known parameter.
const rhombel_core::params::ParamSpec& row_of(std::string_view key) {
    const auto row = Params::index(key);
    if (!row) rhombel_core::abort_with("known parameter");
    return TABLE[*row];
}

// Keys are matched by table row, not by spelling; a parameter without a curve gets a default Bars.
Bars offsets_of(const Params& params, std::string_view key) {
    const auto row = Params::index(key);
    for (const auto& [name, bars] : params.curves())
        if (Params::index(name) == row) return bars;
    return Bars{};
}

// The shortest decimal text of a whole or fractional number of dB: "0", "17", "60".
std::string shortest(double v) { return fmt::format("{}", v); }

}  // namespace

// Zero in dynamics_setting stands for the sound's own range, so stepping then starts from that
// range. With an own range of 17, up from 0 gives 18, and down from 18 lands on 17 again and is
// stored as 0.
void App::step_dynamics(bool up) {
    if (!own_range || own_range->first != params) own_range = std::make_pair(params, params.get("dynamic_range"));
    const double own = std::round(own_range->second);
    const double base = dynamics_setting > 0 ? dynamics_setting : own;
    double next = std::clamp(base + (up ? 1.0 : -1.0), 6.0, 60.0);
    if (next == own) next = 0;
    dynamics_setting = next;
    build_dynamics = next;
    keep("dynamics", shortest(next));
    for (std::size_t i = 0; i < SLOT_COUNT; ++i)
        if (slot_on[i]) start_build_slot(i);
    if (compare) start_build_slot(COMPARE_INDEX);
    status = fmt::format("Dynamic range: {}.", dynamics_said());
}

// own_range counts only while its params equal the current ones; otherwise its number is left out
// of the text.
std::string App::dynamics_said() const {
    const bool known = own_range && own_range->first == params;
    if (known && dynamics_setting > 0)
        return fmt::format("{:.0f} dB (the sound's own {:.0f})", dynamics_setting, own_range->second);
    if (known) return fmt::format("the sound's own, {:.0f} dB", own_range->second);
    if (dynamics_setting > 0) return fmt::format("{:.0f} dB", dynamics_setting);
    return "the sound's own";
}

void App::set_curve_bar(std::string_view key, std::size_t index, double offset) {
    if (index > 7) return;
    const auto& row = row_of(key);
    const double v = params.get(row.name);
    const double step = std::max(0.01, knob_unit(row.max - row.min));  // the curve box's step
    // Rounded to the step first, then held so that value plus offset stays within the row's range:
    // at value 4 in a range of 0 to 10, an offset of 8 becomes 6.
    offset = std::clamp(std::round(offset / step) * step, row.min - v, row.max - v);
    Bars bars = offsets_of(params, key);
    if (std::abs(bars[index] - offset) < 1e-12) return;
    bars[index] = offset;
    // A further change within the 250 ms moves the time on, so a quick run of changes ends in one
    // rebuild.
    if (params.set_curve(row.name, bars)) rebuild_at = now() + std::chrono::milliseconds(250);
    if (dialog)
        if (auto* curve = std::get_if<Dialog::Curve>(&dialog->kind)) curve->bar = index;
}

void App::cancel_curve() {
    if (!dialog) return;
    // Moved out because curve->param is still read after the dialog is closed.
    Dialog taken = std::move(*dialog);
    dialog.reset();
    const auto* curve = std::get_if<Dialog::Curve>(&taken.kind);
    if (curve == nullptr) return;
    const auto& row = row_of(curve->param);
    // An untouched curve needs no rebuild; a changed one is due at once, without the 250 ms wait.
    if (offsets_of(params, curve->param) != curve_saved_points || params.get(row.name) != curve_saved_value) {
        (void)params.set(row.name, curve_saved_value);
        (void)params.set_curve(row.name, curve_saved_points);
        rebuild_at = now();
    }
    if (!undo.empty()) undo.pop_back();
    status = fmt::format("{}: its curve is back as it was.", label(curve->param));
}

// ---------------------------------------------------------------- the own-range watch

void App::watch_own_range(Params heard) {
    // The worker holds its own share of the box, so a watch that gets replaced can still finish
    // and write into it.
    auto box = std::make_shared<OwnRangeBox>();
    own_range_watch = box;
    workers.start([box, heard = std::move(heard)]() mutable {
        const auto& table = TABLE;
        const auto row =
            std::find_if(table.begin(), table.end(), [](const auto& spec) { return spec.name == "dynamic_range"; });
        if (row == table.end()) rhombel_core::abort_with("a parameter table without dynamic_range");
        const double value = heard.at(static_cast<std::size_t>(row - table.begin()));
        // The value goes in before the end is marked, because tick_own_range drops the box once it
        // sees the end.
        box->put(std::make_pair(std::move(heard), value));
        box->end();
    });
}

void App::tick_own_range() {
    if (own_range_watch) {
        auto [ended, result] = own_range_watch->look();
        if (!ended) return;
        if (result) own_range = std::move(result);
        own_range_watch.reset();
    }
    // No watch starts while builds are running or a rebuild is due. A result whose params have
    // since changed fails the next test and leads to a new watch.
    if (!builds.empty() || rebuild_at) return;
    if (own_range && own_range->first == params) return;
    watch_own_range(params);
}

}  // namespace rhombel::live
