// The Velocity Curve panel: the open keyboard's curve drawn over a square plot with its
// handles, and the controls beside it (shape, amount, softest and loudest, the last note,
// reset and "All notes").
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "rhombel/live/gui/gui.hpp"
#include "rhombel/live/gui/screen_parts.hpp"

namespace rhombel::live::gui {
namespace {

constexpr Colour PLOT = rgb(0x181B22);
constexpr Colour PLOT_LINE = rgb(0x343A46);
constexpr Colour POINT = rgb(0xFFDC46);

double round_away(double v) { return std::round(v); }

// Where the panel's parts sit: the square plot at the left under the title line, the
// controls in rows of 20 points at its right, up to the panel's right margin.
struct CurveLayout {
    float left = 0, top = 0;  // the panel's corner
    float right = 0;          // the controls' right edge
    float side = 0;           // the plot's side
    float plot_left = 0, plot_bottom = 0;
    float controls = 0;  // the controls' left edge

    explicit CurveLayout(Rect col) : left(col.left), top(col.top) {
        const float w = col.width();
        right = left + w - 8;
        side = std::min(0.45f * w, col.height() - 34);
        plot_left = left + 10;
        plot_bottom = top + 26 + side;
        controls = plot_left + side + 10;
    }
    [[nodiscard]] float plot_top() const { return top + 26; }
    // The control row k (1 for the first), its top and bottom.
    [[nodiscard]] std::pair<float, float> row(int k) const {
        const float t = top + 26 + 22 * static_cast<float>(k - 1);
        return {t, t + 20};
    }
    [[nodiscard]] Rect row_rect(int k) const {
        const auto [t, b] = row(k);
        return {controls, t, right, b};
    }
};

// The title line's right side: which keyboard the curve belongs to.
void keyboard_name(Ui& ui, const App& a, const CurveLayout& lay) {
    const float X = lay.left, S = lay.top, R = lay.right;
    const std::string port =
        a.output_mode == player::HOST ? std::string("the host's notes") : midi_in_text(a, "none chosen");
    const std::string keyboard = "Keyboard: " + port;
    // Right-aligned at R: the last letter's ink may pass its advance by a pixel at a small
    // zoom, so the clip leaves it a few points of the panel's margin.
    const Rect clip{X + 124, S + 4, R + 5, S + 20};
    ui.painter->PushClipRect(ImVec2(clip.left, clip.top), ImVec2(clip.right, clip.bottom), true);
    text_at(ui, R, S + 12, Align::Right, keyboard, Family::Proportional, 12, GREY_TEXT);
    ui.painter->PopClipRect();
    if (width(ui, keyboard, Family::Proportional, 12) > R - (X + 124))
        tip_over(ui, {X + 124, S + 4, R, S + 20}, keyboard);
}

// The plot: the curve `t` with its handles, which the pointer drags (changing `t`), and
// the last note played as a dot. True when a drag changed the curve from `before`.
bool curve_plot(Ui& ui, const CurveLayout& lay, touch::Touch& t, const touch::Touch& before, std::uint32_t last) {
    const float L = lay.plot_left, B = lay.plot_bottom, s = lay.side, top = lay.plot_top();
    bool changed = false;
    ImDrawList* d = ui.painter;
    d->AddRectFilled(ImVec2(L, top), ImVec2(L + s, B), PLOT.packed(), 2.0f);
    d->AddRect(ImVec2(L, top), ImVec2(L + s, B), PLOT_LINE.packed(), 2.0f, 0, 1.0f);
    d->AddLine(ImVec2(L, B), ImVec2(L + s, top), PLOT_LINE.packed(), 1.0f);

    auto height_of = [&](double c) {
        const double lo = t.softest == 0 ? 1 : std::min<int>(t.softest, 127);
        const double hi = t.loudest == 0 ? 1 : std::min<int>(t.loudest, 127);
        const double v = std::clamp(round_away(lo + (hi - lo) * c), 1.0, 127.0);
        return static_cast<float>(B - (v - 1) / 126 * s);
    };
    // Handles first (they may change the curve), then the line and the handles drawn.
    struct Handle {
        int index;
        float x;
    };
    std::vector<Handle> handles;
    if (t.shape != touch::Shape::Fixed) handles.push_back({0, 0});
    for (int k = 1; k <= 7; ++k) handles.push_back({k, static_cast<float>(k) / 8});
    handles.push_back({8, 1});
    auto handle_y = [&](float x) {
        const double n = std::min(round_away(126.0 * x + 1), 127.0);
        return height_of(t.curve((n - 1) / 126));
    };
    std::vector<std::pair<Handle, bool>> hot;
    for (const Handle& h : handles) {
        const float hx = L + h.x * s;
        const float hy = handle_y(h.x);
        const Rect area{hx - 8, hy - 8, hx + 8, hy + 8};
        const Sense sn = sense(Salt("touch handle", static_cast<std::uint64_t>(h.index)), area);
        if (h.index == 0)
            tip_over(ui, area,
                     fmt::format("Softest: {}. Drag up or down: the softest note your keyboard sends.", t.softest));
        else if (h.index == 8)
            tip_over(ui, area,
                     fmt::format("Loudest: {}. Drag up or down: the loudest note your keyboard sends.", t.loudest));
        else
            tip_over(ui, area, "Drag up or down to draw your own curve (Custom).");
        if (sn.held && ImGui::IsMousePosValid()) {
            const auto v =
                static_cast<std::uint8_t>(std::clamp(round_away((B - pointer_y()) / s * 126 + 1), 1.0, 127.0));
            if (h.index == 0) {
                t.softest = std::min(v, t.loudest);
            } else if (h.index == 8) {
                t.loudest = std::max(v, t.softest);
                t.points[7] = 1.0;
            } else {
                if (t.shape != touch::Shape::Custom) {
                    t.points = t.as_drawn();
                    t.shape = touch::Shape::Custom;
                }
                const int lo = std::min(t.softest, t.loudest), hi = std::max(t.softest, t.loudest);
                t.points[static_cast<std::size_t>(h.index - 1)] =
                    hi > lo ? std::clamp(static_cast<double>(v - lo) / (hi - lo), 0.0, 1.0) : 1.0;
            }
            changed = changed || !(t == before);
        }
        hot.emplace_back(h, sn.hovered || sn.held);
    }
    ImVec2 line[64];
    for (int j = 0; j < 64; ++j) {
        const double x = j / 63.0;
        line[j] = ImVec2(static_cast<float>(L + x * s), height_of(t.curve(x)));
    }
    d->AddPolyline(line, 64, ACCENT_YELLOW.packed(), 0, 2.0f);
    for (const auto& [h, is_hot] : hot) {
        const float hx = L + h.x * s, hy = handle_y(h.x);
        if (h.index == 0 || h.index == 8) {
            const float half = is_hot ? 5.625f : 4.5f;
            d->AddRectFilled(ImVec2(hx - half, hy - half), ImVec2(hx + half, hy + half),
                             (is_hot ? WHITE : BLUE_FILL).packed(), 1.5f);
        } else {
            d->AddCircleFilled(ImVec2(hx, hy), is_hot ? 4.5f : 3.0f, (is_hot ? WHITE : POINT).packed(), 12);
        }
    }
    if (last >= 65536) {
        const double in = (last >> 8) & 0xFF, out = last & 0xFF;
        d->AddCircleFilled(ImVec2(static_cast<float>(L + std::max(in - 1, 0.0) / 126 * s),
                                  static_cast<float>(B - (out - 1) / 126 * s)),
                           5, BLUE_FILL.packed(), 12);
    }
    return changed;
}

// Rows 2 to 4: the amount of a Light or Heavy curve, the softest and the loudest note.
bool curve_sliders(Ui& ui, const CurveLayout& lay, touch::Touch& t) {
    bool changed = false;
    {
        const bool on = t.shape == touch::Shape::Light || t.shape == touch::Shape::Heavy;
        const auto [picked, v] = small_slider(ui, "touch amount", lay.row_rect(2), "Amount", t.amount, 0, 1,
                                              fmt::format("{:.2f}", t.amount), on);
        if (picked && v != t.amount) {
            t.amount = v;
            changed = true;
        }
    }
    {
        const auto [picked, v] = small_slider(ui, "touch softest", lay.row_rect(3), "Softest", t.softest, 1, 127,
                                              std::to_string(t.softest), t.shape != touch::Shape::Fixed);
        if (picked) {
            const auto n = static_cast<std::uint8_t>(std::clamp(round_away(v), 0.0, 255.0));
            const std::uint8_t next = std::min(n, t.loudest);
            changed = changed || next != t.softest;
            t.softest = next;
        }
    }
    {
        const auto [picked, v] = small_slider(ui, "touch loudest", lay.row_rect(4), "Loudest", t.loudest, 1, 127,
                                              std::to_string(t.loudest), true);
        if (picked) {
            const auto n = static_cast<std::uint8_t>(std::clamp(round_away(v), 0.0, 255.0));
            const std::uint8_t next = std::max(n, t.softest);
            changed = changed || next != t.loudest;
            t.loudest = next;
        }
    }
    return changed;
}

// Row 5: the last note played, in and out.
void last_note(Ui& ui, const CurveLayout& lay, std::uint32_t last) {
    const Rect r = lay.row_rect(5);
    const float A = lay.controls, R = lay.right;
    const std::string text = last >= 65536 ? fmt::format("Last note: {} in, {} out", (last >> 8) & 0xFF, last & 0xFF)
                                           : std::string("Play a key to test.");
    text_at(ui, A, (r.top + r.bottom) / 2, Align::Left, text, Family::Proportional, 12,
            last >= 65536 ? BLUE_FILL : GREY_TEXT);
    if (width(ui, text, Family::Proportional, 12) > R - A) tip_over(ui, {A, r.top, R, r.bottom}, text);
}

// Row 6: Reset (shown while the curve differs from the plain one) and the "All notes"
// box. True when either changed the curve; the box also says so on the status line.
bool reset_and_all_notes(Ui& ui, const CurveLayout& lay, touch::Touch& t, std::string& status) {
    const auto [top, bottom] = lay.row(6);
    const float A = lay.controls, R = lay.right;
    bool changed = false;
    const float c = (top + bottom) / 2;
    const touch::Touch plain;
    const bool differs = t.points != plain.points || t.amount != plain.amount || t.softest != plain.softest ||
                         t.loudest != plain.loudest || t.shape != plain.shape;
    if (differs && button(ui, "touch reset", {A, top, A + 64, bottom}, "Reset", BUTTON_FILL, LIGHT_TEXT)) {
        const bool all = t.all_notes;
        t = plain;
        t.all_notes = all;
        changed = true;
    }
    const Rect area{A + 72, top, R, bottom};
    const Sense s = sense("touch all notes", area);
    tip_over(ui, area,
             "All notes: the curve shapes every note, not only this keyboard's: the screen's keys, files as "
             "they play and as Render to audio and Make video write them, and Lyrandel's notes. Off: this "
             "keyboard's only.");
    const Colour fg = s.hovered ? WHITE : LIGHT_TEXT;
    ImDrawList* d = ui.painter;
    if (t.all_notes) {
        d->AddRectFilled(ImVec2(A + 73, c - 6), ImVec2(A + 85, c + 6), BLUE_FILL.packed(), 2.0f);
        d->AddLine(ImVec2(A + 75.5f, c), ImVec2(A + 78, c + 3), BLACK.packed(), 2.0f);
        d->AddLine(ImVec2(A + 78, c + 3), ImVec2(A + 82.5f, c - 3), BLACK.packed(), 2.0f);
    } else {
        d->AddRect(ImVec2(A + 73, c - 6), ImVec2(A + 85, c + 6), fg.packed(), 2.0f, 0, 1.0f);
    }
    text_at(ui, A + 91, c, Align::Left, "All notes", Family::Proportional, 12.5f, fg);
    if (s.clicked) {
        t.all_notes = !t.all_notes;
        changed = true;
        status = fmt::format("Velocity curve: {}.", t.all_notes ? "for all notes" : "for this keyboard only");
    }
    return changed;
}

}  // namespace

void Gui::velocity_curve(Ui& ui, Rect col) {
    App& a = *app_;
    touch::Touch t = a.touch;
    const CurveLayout lay(col);
    gui::frame(ui, col, "Velocity Curve", nullptr);
    keyboard_name(ui, a, lay);

    const std::uint32_t last =
        a.player && a.player->velocities ? a.player->velocities->last_note.load(std::memory_order_relaxed) : 0u;
    bool changed = curve_plot(ui, lay, t, a.touch, last);
    {
        const auto [top, bottom] = lay.row(1);
        text_at(ui, lay.controls, (top + bottom) / 2, Align::Left, "Shape", Family::Proportional, 12.5f, LIGHT_TEXT);
        if (chooser(ui, "touch shape", {lay.controls + 50, top, lay.right, bottom}, touch::label_of(t.shape),
                    LIGHT_TEXT))
            act(Action{Action::VELOCITY_CURVES});
    }
    changed = curve_sliders(ui, lay, t) || changed;
    last_note(ui, lay, last);
    changed = reset_and_all_notes(ui, lay, t, a.status) || changed;
    if (changed) a.set_touch(t);
}

}  // namespace rhombel::live::gui
