// The bottom row of panels: reverb and output, the keyboard's velocity curve, EQ and
// touch.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "rhombel/live/gui/gui.hpp"
#include "rhombel/live/gui/screen_parts.hpp"
#include "rhombel/live/panels.hpp"

namespace rhombel::live::gui {
namespace {

constexpr Colour kRoomBlue = rgb(0x4696FF);
constexpr Colour kPlot = rgb(0x181B22);
constexpr Colour kPlotLine = rgb(0x343A46);
constexpr Colour kPoint = rgb(0xFFDC46);

double round_away(double v) { return std::round(v); }

}  // namespace

void Gui::bottom_row(Ui& ui, Rect r, bool full) {
    App& a = *app_;
    const float w = (r.width() - 24) * 0.25f;
    auto column = [&](int k) {
        const float left = r.left + static_cast<float>(k) * (w + 8);
        return Rect{left, r.top, left + w, r.bottom};
    };
    panel(ui, column(0), "Reverb & output", &kRoomBlue, PANELS[3].knobs);
    std::size_t on = 0;
    for (bool b : a.slot_on) on += b ? 1 : 0;
    if (on >= 2 && a.room_slot != a.slot)
        text_at(ui, r.left + 2, r.top - 14, Align::Left,
                fmt::format("Not heard: the layers play in slot {}'s room", letter(a.room_slot)), Family::Proportional,
                12, kRoomBlue);
    if (full)
        for (int k : {2, 3})
            text_at(ui, column(k).left + 2, r.top - 14, Align::Left, "not set by the lists", Family::Proportional, 12,
                    kGreyText);
    velocity_curve(ui, column(1));
    panel(ui, column(2), "EQ", nullptr, PANELS[4].knobs);
    panel(ui, column(3), "Touch", nullptr, PANELS[5].knobs);
}

void Gui::velocity_curve(Ui& ui, Rect col) {
    App& a = *app_;
    touch::Touch t = a.touch;
    bool changed = false;
    const float X = col.left, S = col.top, w = col.width();
    const float R = X + w - 8;
    gui::frame(ui, col, "Velocity Curve", nullptr);

    // The curve in force is the open input's.
    const std::string port = a.output_mode == player::HOST ? std::string("the host's notes")
                             : a.midi_input                ? *a.midi_input
                                                           : std::string("none chosen");
    const std::string keyboard = "Keyboard: " + port;
    // Right-aligned at R: the last letter's ink may pass its advance by a pixel at a small
    // zoom, so the clip leaves it a few points of the panel's margin.
    const Rect clip{X + 124, S + 4, R + 5, S + 20};
    ui.painter->PushClipRect(ImVec2(clip.left, clip.top), ImVec2(clip.right, clip.bottom), true);
    text_at(ui, R, S + 12, Align::Right, keyboard, Family::Proportional, 12, kGreyText);
    ui.painter->PopClipRect();
    if (width(ui, keyboard, Family::Proportional, 12) > R - (X + 124)) tip_over({X + 124, S + 4, R, S + 20}, keyboard);

    auto row = [&](int k) {
        const float top = S + 26 + 22 * static_cast<float>(k - 1);
        return std::pair{top, top + 20};
    };
    const float s = std::min(0.45f * w, col.height() - 34);
    const float L = X + 10, B = S + 26 + s;
    const float A = L + s + 10;

    ImDrawList* d = ui.painter;
    d->AddRectFilled(ImVec2(L, S + 26), ImVec2(L + s, B), kPlot.packed(), 2.0f);
    d->AddRect(ImVec2(L, S + 26), ImVec2(L + s, B), kPlotLine.packed(), 2.0f, 0, 1.0f);
    d->AddLine(ImVec2(L, B), ImVec2(L + s, S + 26), kPlotLine.packed(), 1.0f);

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
            tip_over(area,
                     fmt::format("Softest: {}. Drag up or down: the softest note your keyboard sends.", t.softest));
        else if (h.index == 8)
            tip_over(area,
                     fmt::format("Loudest: {}. Drag up or down: the loudest note your keyboard sends.", t.loudest));
        else
            tip_over(area, "Drag up or down to draw your own curve (Custom).");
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
            changed = changed || !(t == a.touch);
        }
        hot.emplace_back(h, sn.hovered || sn.held);
    }
    ImVec2 line[64];
    for (int j = 0; j < 64; ++j) {
        const double x = j / 63.0;
        line[j] = ImVec2(static_cast<float>(L + x * s), height_of(t.curve(x)));
    }
    d->AddPolyline(line, 64, kAccentYellow.packed(), 0, 2.0f);
    for (const auto& [h, is_hot] : hot) {
        const float hx = L + h.x * s, hy = handle_y(h.x);
        if (h.index == 0 || h.index == 8) {
            const float half = is_hot ? 5.625f : 4.5f;
            d->AddRectFilled(ImVec2(hx - half, hy - half), ImVec2(hx + half, hy + half),
                             (is_hot ? kWhite : kBlueFill).packed(), 1.5f);
        } else {
            d->AddCircleFilled(ImVec2(hx, hy), is_hot ? 4.5f : 3.0f, (is_hot ? kWhite : kPoint).packed(), 12);
        }
    }
    const std::uint32_t last =
        a.player && a.player->velocities ? a.player->velocities->last_note.load(std::memory_order_relaxed) : 0u;
    if (last >= 65536) {
        const double in = (last >> 8) & 0xFF, out = last & 0xFF;
        d->AddCircleFilled(ImVec2(static_cast<float>(L + std::max(in - 1, 0.0) / 126 * s),
                                  static_cast<float>(B - (out - 1) / 126 * s)),
                           5, kBlueFill.packed(), 12);
    }

    // The controls at the right of the plot.
    {
        const auto [top, bottom] = row(1);
        text_at(ui, A, (top + bottom) / 2, Align::Left, "Shape", Family::Proportional, 12.5f, kLightText);
        if (chooser(ui, "touch shape", {A + 50, top, R, bottom}, touch::label_of(t.shape), kLightText))
            act(Action{Action::VELOCITY_CURVES});
    }
    {
        const auto [top, bottom] = row(2);
        const bool on = t.shape == touch::Shape::Light || t.shape == touch::Shape::Heavy;
        const auto [picked, v] = small_slider(ui, "touch amount", {A, top, R, bottom}, "Amount", t.amount, 0, 1,
                                              fmt::format("{:.2f}", t.amount), on);
        if (picked && v != t.amount) {
            t.amount = v;
            changed = true;
        }
    }
    {
        const auto [top, bottom] = row(3);
        const auto [picked, v] = small_slider(ui, "touch softest", {A, top, R, bottom}, "Softest", t.softest, 1, 127,
                                              std::to_string(t.softest), t.shape != touch::Shape::Fixed);
        if (picked) {
            const auto n = static_cast<std::uint8_t>(std::clamp(round_away(v), 0.0, 255.0));
            const std::uint8_t next = std::min(n, t.loudest);
            changed = changed || next != t.softest;
            t.softest = next;
        }
    }
    {
        const auto [top, bottom] = row(4);
        const auto [picked, v] = small_slider(ui, "touch loudest", {A, top, R, bottom}, "Loudest", t.loudest, 1, 127,
                                              std::to_string(t.loudest), true);
        if (picked) {
            const auto n = static_cast<std::uint8_t>(std::clamp(round_away(v), 0.0, 255.0));
            const std::uint8_t next = std::max(n, t.softest);
            changed = changed || next != t.loudest;
            t.loudest = next;
        }
    }
    {
        const auto [top, bottom] = row(5);
        const std::string text = last >= 65536
                                     ? fmt::format("Last note: {} in, {} out", (last >> 8) & 0xFF, last & 0xFF)
                                     : std::string("Play a key to test.");
        text_at(ui, A, (top + bottom) / 2, Align::Left, text, Family::Proportional, 12,
                last >= 65536 ? kBlueFill : kGreyText);
        if (width(ui, text, Family::Proportional, 12) > R - A) tip_over({A, top, R, bottom}, text);
    }
    {
        const auto [top, bottom] = row(6);
        const float c = (top + bottom) / 2;
        const touch::Touch plain;
        const bool differs = t.points != plain.points || t.amount != plain.amount || t.softest != plain.softest ||
                             t.loudest != plain.loudest || t.shape != plain.shape;
        if (differs && button(ui, "touch reset", {A, top, A + 64, bottom}, "Reset", kButtonFill, kLightText)) {
            const bool all = t.all_notes;
            t = plain;
            t.all_notes = all;
            changed = true;
        }
        const Rect area{A + 72, top, R, bottom};
        const Sense s = sense("touch all notes", area);
        tip_over(area,
                 "All notes: the curve shapes every note, not only this keyboard's: the screen's keys, files as "
                 "they play and as Render to audio and Make video write them, and Lyrandel's notes. Off: this "
                 "keyboard's only.");
        const Colour fg = s.hovered ? kWhite : kLightText;
        if (t.all_notes) {
            d->AddRectFilled(ImVec2(A + 73, c - 6), ImVec2(A + 85, c + 6), kBlueFill.packed(), 2.0f);
            d->AddLine(ImVec2(A + 75.5f, c), ImVec2(A + 78, c + 3), kBlack.packed(), 2.0f);
            d->AddLine(ImVec2(A + 78, c + 3), ImVec2(A + 82.5f, c - 3), kBlack.packed(), 2.0f);
        } else {
            d->AddRect(ImVec2(A + 73, c - 6), ImVec2(A + 85, c + 6), fg.packed(), 2.0f, 0, 1.0f);
        }
        text_at(ui, A + 91, c, Align::Left, "All notes", Family::Proportional, 12.5f, fg);
        if (s.clicked) {
            t.all_notes = !t.all_notes;
            changed = true;
            a.status = fmt::format("Velocity curve: {}.", t.all_notes ? "for all notes" : "for this keyboard only");
        }
    }
    if (changed) a.set_touch(t);
}

}  // namespace rhombel::live::gui
