// The bottom row of panels: reverb and output, the keyboard's velocity curve
// (velocity_curve.cpp), EQ and touch.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "rhombel/live/gui/gui.hpp"
#include "rhombel/live/gui/screen_parts.hpp"
#include "rhombel/live/panels.hpp"

namespace rhombel::live::gui {
namespace {

constexpr Colour ROOM_BLUE = rgb(0x4696FF);
}  // namespace

void Gui::bottom_row(Ui& ui, Rect r, bool full) {
    App& a = *app_;
    const float w = (r.width() - 24) * 0.25f;
    auto column = [&](int k) {
        const float left = r.left + static_cast<float>(k) * (w + 8);
        return Rect{left, r.top, left + w, r.bottom};
    };
    panel(ui, column(0), "Reverb & output", &ROOM_BLUE, PANELS[3].knobs);
    std::size_t on = 0;
    for (bool b : a.slot_on) on += b ? 1 : 0;
    if (on >= 2 && a.room_slot != a.slot)
        text_at(ui, r.left + 2, r.top - 14, Align::Left,
                fmt::format("Not heard: the layers play in slot {}'s room", letter(a.room_slot)), Family::Proportional,
                12, ROOM_BLUE);
    if (full)
        for (int k : {2, 3})
            text_at(ui, column(k).left + 2, r.top - 14, Align::Left, "not set by the lists", Family::Proportional, 12,
                    GREY_TEXT);
    velocity_curve(ui, column(1));
    panel(ui, column(2), "EQ", nullptr, PANELS[4].knobs);
    panel(ui, column(3), "Touch", nullptr, PANELS[5].knobs);
}

}  // namespace rhombel::live::gui
