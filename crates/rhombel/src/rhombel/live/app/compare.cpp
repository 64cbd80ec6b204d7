// Comparing the edited sound with another preset: the sliders that differ, taking
// values over with one undo step, hearing one or the other, and the end.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "rhombel/live/app/app.hpp"
#include "rhombel/live/panels.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::live {
namespace {

using rhombel_core::params::Bars;
using rhombel_core::params::TABLE;

// An empty result means the parameter has no curve at all, which differs() treats as different
// from having one.
std::optional<Bars> curve_of(const Params& p, std::size_t row) {
    for (const auto& [name, bars] : p.curves())
        if (Params::index(name) == row) return bars;
    return std::nullopt;
}

// Values closer than 1e-9 count as equal, so rounding noise makes no row. Curves are compared as
// optionals: a curve on one side and none on the other is a difference even when both values
// match.
bool differs(const Params& a, const Params& b, std::size_t row) {
    if (std::abs(a.at(row) - b.at(row)) > 1e-9) return true;
    return curve_of(a, row) != curve_of(b, row);
}

}  // namespace

bool Compare::unseen(std::string_view name) { return panel_of(name) == nullptr; }

void App::start_compare(std::string_view id) {
    auto [read, name] = read_preset(id);
    if (!read) {
        say_unreadable(id, read.error());
        return;
    }
    // The new comparison is built completely in a local and moved in at the end, so the early
    // return above leaves one already under way untouched.
    Compare next;
    next.name = std::move(name);
    next.has_layers = read->layers.size() > 1;
    next.other = std::move(read->layers.front().params);
    next.own = params;
    next.own_name = preset_name;
    // Rows come out in panel order, and a knob's index is dereferenced unchecked: each knob named
    // in PANELS must be a parameter in the table.
    for (const Panel& panel : PANELS)
        for (std::string_view key : panel.knobs)
            if (differs(next.own, next.other, *Params::index(key)))
                next.rows.emplace_back(std::string(panel.name), std::string(key));
    // One differing parameter that no panel shows is enough, so the search stops at the first.
    for (std::size_t row = 0; row < TABLE.size() && !next.hidden_differs; ++row)
        next.hidden_differs = Compare::unseen(TABLE[row].name) && differs(next.own, next.other, row);
    next.hearing = compare && compare->hearing;
    compare = std::move(next);
    start_build_slot(COMPARE_INDEX);
    dialog = Dialog{Dialog::Compare{}};
    const std::size_t n = compare->differences();
    status = fmt::format("Comparing with {}: {} slider{} differ{}. Tab switches between the two.",
                         rhombel_core::one_line(compare->name), n, n == 1 ? "" : "s", n == 1 ? "s" : "");
    keep_status = true;  // seen after the compared sound is built
}

void App::compare_set(std::string_view name, double x) {
    if (!compare) return;
    const auto row = Params::index(name);
    if (!row) rhombel_core::abort_with("a compared parameter outside the table");
    const auto& spec = TABLE[*row];
    const double e = compare->own.at(*row);
    const double o = compare->other.at(*row);
    const double u = std::clamp(x, 0.0, 1.0);
    // The undo step is pushed before the first change only; later moves in the same comparison
    // belong to it, so one Undo takes them all back.
    if (!compare->taken) {
        push_undo();
        compare->taken = true;
    }
    if (curve_of(compare->own, *row) || curve_of(compare->other, *row))
        (void)params.set_curve(spec.name, curve_of(compare->other, *row).value_or(Bars{}));
    // Between the ends the value is blended: own 2.0, other 6.0 and x 0.25 give 3.0. The ends are
    // set to the stored values themselves, since the blend could miss them by a rounding error.
    if (u > 0 && u < 1) {
        set_knob_to(spec.name, e + (o - e) * u, false);
    } else {
        (void)params.set(spec.name, u == 1 ? o : e);
        rebuild_at = now() + std::chrono::milliseconds(250);
    }
}

void App::compare_hear(bool hear) {
    if (!compare) return;
    compare->hearing = hear;
    push_audible();
    status = hear ? fmt::format("Hearing {}. Tab goes back to yours.", rhombel_core::one_line(compare->name))
                  : fmt::format("Hearing yours. Tab switches to {}.", rhombel_core::one_line(compare->name));
}

void App::end_compare() {
    if (!compare) return;
    // The name and the taken flag are still needed for the status line, while push_audible below
    // must already find no comparison.
    const Compare ended = std::move(*compare);
    compare.reset();
    using rhombel_core::stream::layers::LayerMix;
    send([record = LayerMix::ring_record()](LayerMix& m) mutable { m.retire(COMPARE_INDEX, true, record); });
    push_audible();
    // When give_way calls this, the dialog already holds the box that replaced the comparison, and
    // this test leaves that one open.
    if (dialog && std::holds_alternative<Dialog::Compare>(dialog->kind)) dialog.reset();
    status = ended.taken ? fmt::format("The sliders taken from {} are kept. Undo takes them back.",
                                       rhombel_core::one_line(ended.name))
                         : fmt::format("The comparison with {} is closed.", rhombel_core::one_line(ended.name));
}

}  // namespace rhombel::live
