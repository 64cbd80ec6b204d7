// The curve editor: a parameter's value as eight bars along the keyboard, drawn, moved
// together or made flat.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "rhombel/live/app/knob_text.hpp"
#include "rhombel/live/gui/boxes/bodies.hpp"
#include "rhombel/live/label.hpp"

namespace rhombel::live::gui {

// Draws eight bar values as a plot and turns dragging, the wheel and the buttons into a
// CurveReport, without changing the parameter itself. The dispatcher's curve_edits applies that
// report after the box is drawn, so an edit shows in the next frame. Both sides derive the step
// from the parameter's range and the decimals from the step, so captions and stored values agree.
// The step's floor of 0.01 keeps the logarithm finite and the decimals at two or fewer.
double curve_step(double minimum, double maximum) { return std::max(knob_unit(maximum - minimum), 0.01); }

// The decimals needed to show one step: 0.5 gives 1, 0.05 gives 2, and 1 or more gives 0. The 1e-9
// keeps a tiny error in the logarithm from adding a digit at exact powers of ten.
int curve_decimals(double step) { return std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9))); }

// Snaps to the nearest multiple of the step, then clamps, so that rounding can't leave the range.
// With step 0.05, 0.37 is 7.4 steps, so 7, so 0.35.
double curve_round(double value, double step, int decimals, double minimum, double maximum) {
    const double steps = std::round(value / step);  // halves away from zero
    const double scale = std::pow(10.0, decimals);
    // The second rounding removes binary noise from the product: 3 * 0.1 is slightly above 0.3
    // until it is rounded to one decimal.
    const double v = std::round(steps * step * scale) / scale;
    return std::clamp(v, minimum, maximum);
}

std::string curve_caption(std::size_t bar, double value, int decimals, std::string_view name) {
    std::string shown = fmt::format("{:.{}f}", value, decimals);
    // Drops the sign of a value that rounds to zero: -0.004 at two decimals shows as 0.00, while
    // -0.05 keeps its minus.
    if (shown.starts_with('-') && shown.find_first_not_of("-0.") == std::string::npos) shown.erase(0, 1);
    return fmt::format("On the keys around C{}: {} {}", bar + 1, shown, name);
}

namespace box {

void curve_body(Ui& ui, const App& app, const Dialog::Curve& box, Pointer pointer, bool shift_held, CurveReport& report,
                Placed* placed) {
    // The index is dereferenced unchecked, so `box.param` must name a parameter in the table.
    const auto& row = rhombel_core::params::TABLE[*Params::index(box.param)];
    const double lo = row.min, hi = row.max;
    const double step = curve_step(lo, hi);
    const int decimals = curve_decimals(step);
    const auto bars = app.curve_values(box.param);
    const std::string name = live::label(box.param);

    ImGui::Dummy(ImVec2(640, 0));
    gap(0);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 640);
    label(ui,
          "Each bar is this slider's value on the keys around that C, from the lowest keys on the left to the "
          "highest on the right. The keys between two Cs go evenly from one to the other.",
          Family::Proportional, 13, HINT);
    ImGui::PopTextWrapPos();

    // The plot.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The button stays active while the mouse is held, even outside the plot, so a drag can run
    // past the edges; the clamps below rely on this.
    ImGui::InvisibleButton("##curve plot", ImVec2(630, 250));
    note(placed, "plot");
    const bool held = ImGui::IsItemActive();
    // The margins leave room for the value labels on the left and the C names below; the plot is
    // 560 by 210, so each bar's slot is 70 wide.
    const Rect p{at.x + 62, at.y + 12, at.x + 630 - 8, at.y + 250 - 28};
    // The wheel over the bars moves a bar, not the box.
    if (const ImVec2 m = ImGui::GetIO().MousePos; m.x >= p.left && m.x <= p.right && m.y >= p.top && m.y <= p.bottom)
        ImGui::SetItemUsingMouseWheel();
    const float slot = p.width() / 8;
    // Maps a value to a screen height, with the minimum at the bottom: in a range of 0 to 10, 2.5
    // lies 52.5 points up. It needs `hi` above `lo`.
    auto y_of = [&](double v) {
        const double u = (std::clamp(v, lo, hi) - lo) / (hi - lo);
        return static_cast<float>(p.bottom - u * p.height());
    };
    if (placed) placed->emplace_back("plotting", p);
    for (int k = 0; k <= 4; ++k) {
        const double v = lo + (hi - lo) * k / 4.0;
        const float y = y_of(v);
        ui.painter->AddLine(ImVec2(p.left, y), ImVec2(p.right, y), (k == 0 || k == 4 ? RULE : rgb(0x1E222C)).packed(),
                            1.0f);
        std::string text = fmt_knob(v, lo, hi);
        const auto a = text.find_first_not_of(' '), b = text.find_last_not_of(' ');
        // Trimmed so that right alignment works on the number itself; an all-blank text is handled
        // apart because substr would throw at npos.
        text = a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
        text_at(ui, p.left - 8, y, Align::Right, text, Family::Monospace, 10.5f, HINT);
    }
    std::array<ImVec2, 8> tops;
    for (std::size_t i = 0; i < 8; ++i) {
        const float x0 = p.left + slot * static_cast<float>(i);
        const float top = y_of(bars[i]);
        const bool selected = i == box.bar;
        // The extra 1.5 points at both ends leave a bar at the minimum visible as a thin strip.
        ui.painter->AddRectFilled(ImVec2(x0 + 6, top - 1.5f), ImVec2(x0 + slot - 6, p.bottom + 1.5f),
                                  (selected ? WARN : PINK).packed(), 2.0f);
        text_at(ui, x0 + slot / 2, p.bottom + 14, Align::Centre, fmt::format("C{}", i + 1),
                selected ? Family::Strong : Family::Proportional, 12.5f, selected ? WARN : TEXT);
        tops[i] = ImVec2(x0 + slot / 2, top);
    }
    ui.painter->AddPolyline(tops.data(), 8, IM_COL32_WHITE, 0, 1.5f);

    const ImVec2 mouse = ImGui::GetIO().MousePos;
    auto bar_at = [&](float x) {
        return static_cast<std::size_t>(std::clamp(static_cast<int>(std::floor((x - p.left) / slot)), 0, 7));
    };
    // A drag sets an absolute value from the mouse's height: 63 points up of 210 is 30% of the
    // range. It is left unrounded here, as curve_edits snaps it to the step.
    if (held && pointer.active) {
        const double u = std::clamp((p.bottom - mouse.y) / p.height(), 0.0f, 1.0f);
        report.set = std::pair{bar_at(mouse.x), lo + (hi - lo) * u};
    }
    if (pointer.wheel != 0 && mouse.x >= p.left && mouse.x <= p.right && mouse.y >= p.top && mouse.y <= p.bottom) {
        const std::size_t i = bar_at(mouse.x);
        // The wheel moves the bar from its present value, replacing any drag value from this
        // frame. With step 0.1, two notches up add 1.0, or 0.2 when fine; curve_edits clamps the
        // result.
        report.set = std::pair{i, bars[i] + pointer.wheel * step * (pointer.fine ? 1 : 5)};
    }

    label(ui, curve_caption(box.bar, bars[std::min<std::size_t>(box.bar, 7)], decimals, name), Family::Proportional, 13,
          TEXT);
    note(placed, "caption");
    gap(6);
    // This is the amount asked for; curve_edits cuts it short where the highest or lowest bar
    // would leave the range, which keeps the shape.
    const double amount = shift_held ? step : 5 * step;
    if (button(ui, placed, "Flat", PLAIN)) report.flat = true;
    tip(ui, "No curve: the same on every key, at the middle of these bars.");
    ImGui::SameLine();
    if (button(ui, placed, "All down", PLAIN)) report.shift = -amount;
    tip(ui, "The whole curve lower, its shape kept. With Shift, a fine step.");
    ImGui::SameLine();
    if (button(ui, placed, "All up", PLAIN)) report.shift = amount;
    tip(ui, "The whole curve higher, its shape kept. With Shift, a fine step.");
    // An explicit spacing replaces the style's, so the usual gap is added back to set OK and
    // Cancel 14 points further off.
    ImGui::SameLine(0, 14 + ImGui::GetStyle().ItemSpacing.x);
    if (button(ui, placed, "OK", GO)) report.answer = Action{Action::CONFIRM};
    ImGui::SameLine();
    if (button(ui, placed, "Cancel", PLAIN)) report.answer = Action{Action::CANCEL};
    tip(ui, "As it was when this was opened.");
    row_hint(ui, "Drag: draw the bars \u00B7 Wheel: a step \u00B7 Shift + wheel: a fine step");
}

}  // namespace box
}  // namespace rhombel::live::gui
