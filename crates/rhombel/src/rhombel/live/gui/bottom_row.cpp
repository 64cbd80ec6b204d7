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

void Gui::bottom_row(Ui& ui, Rect r, bool full, float notes_from) {
    App& a = *app_;
    const float w = (r.width() - 24) * 0.25f;
    auto column = [&](int k) {
        const float left = r.left + static_cast<float>(k) * (w + 8);
        return Rect{left, r.top, left + w, r.bottom};
    };
    panel(ui, column(0), "Reverb & output", &ROOM_BLUE, PANELS[3].knobs);
    // The notes on the line above the row: the room note where the line is free (after the
    // Space row in All), up to the notes over EQ and Touch; too long for that, it ends in
    // "…" with the whole note as its tip.
    const float line = r.top - 14;
    const float notes_end = full ? column(2).left - 8 : r.right;
    std::size_t on = 0;
    for (bool b : a.slot_on) on += b ? 1 : 0;
    if (on >= 2 && a.room_slot != a.slot && notes_end > notes_from)
        fitted_words(ui, {notes_from, line - 9, notes_end, line + 9},
                     fmt::format("Not heard: the layers play in slot {}'s room", letter(a.room_slot)),
                     Family::Proportional, 12, ROOM_BLUE);
    if (full)
        for (int k : {2, 3})
            text_at(ui, column(k).left + 2, line, Align::Left, "not set by the lists", Family::Proportional, 12,
                    GREY_TEXT);
    velocity_curve(ui, column(1));
    panel(ui, column(2), "EQ", nullptr, PANELS[4].knobs);
    panel(ui, column(3), "Touch", nullptr, PANELS[5].knobs);
}

}  // namespace rhombel::live::gui
