#pragma once
// Small drawing helpers the box bodies share: labels in a family, size and colour at
// the layout cursor, gaps, and buttons whose rectangles are noted for the tests.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "rhombel/live/gui/base/widgets.hpp"

namespace rhombel::live::gui::box {

inline constexpr Colour TEXT = rgb(0xD6DAE2), HINT = rgb(0x7E8694), WARN = rgb(0xEBC832), FILL = rgb(0x171A20),
                        OUTLINE = rgb(0x3C8CF0), GO = rgb(0x1E5C32), PLAIN = rgb(0x323C50), SECOND = rgb(0x465470),
                        RULE = rgb(0x343A46), BLUE = rgb(0x3A96DD), PINK = rgb(0xC85AD2), KNOB = rgb(0xFA8CFF),
                        GREEN = rgb(0x3CD25A);

using Placed = std::vector<std::pair<std::string, Rect>>;

// A label at the cursor; wrapped at the content region's right edge when `wrap` (or where
// a wrap position is set), its lines broken only at spaces.
inline void label(Ui& ui, std::string_view text, Family family, float size, Colour colour, bool wrap = false) {
    ImGui::PushFont(ui.fonts.get(family, size));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(colour.packed()));
    if (wrap) ImGui::PushTextWrapPos(0.0f);
    unformatted(text);
    if (wrap) ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// A one-line label at the cursor, at most `room` points wide: where it is wider it ends in
// "…" and the whole text is its tip. Returns the text drawn.
inline std::string fitted_label(Ui& ui, std::string_view text, Family family, float size, Colour colour, float room) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float line = shown_size(ui.fonts.get(family, size));
    std::string shown = fitted_words(ui, {at.x, at.y, at.x + room, at.y + line}, text, family, size, colour);
    ImGui::Dummy(ImVec2(std::min(width(ui, shown, family, size), room), line));
    return shown;
}

// Vertical space in points, replacing the item spacing after the last item.
inline void gap(float points) {
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + points);
}

// The last item's rectangle.
inline Rect last_rect() {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return {a.x, a.y, b.x, b.y};
}

inline void note(Placed* placed, std::string name) {
    if (placed) placed->emplace_back(std::move(name), last_rect());
}

// A box button (`act`) whose rectangle is noted under its label.
inline bool button(Ui& ui, Placed* placed, std::string_view text, Colour fill) {
    const bool clicked = act(ui, text, fill);
    note(placed, std::string(text));
    return clicked;
}

// A hint that ends a row of buttons `row` points high: on the same line, `space` points
// after the last button (the toolkit's item spacing when negative) and centred on the
// buttons, or on a line of its own when the rest of the row is too narrow for it.
inline void row_hint(Ui& ui, std::string_view text, float row = 26, float space = -1) {
    const float w = width(ui, text, Family::Proportional, 12.5f);
    ImGui::SameLine(0, space);
    if (ImGui::GetContentRegionAvail().x < w)
        ImGui::NewLine();
    else
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (row - 12.5f) / 2);
    hint(ui, text);
}

// The tip of the last item while it is hovered.
inline void tip(Ui& ui, std::string_view text) {
    if (ImGui::IsItemHovered()) tooltip(ui, text);
}

}  // namespace rhombel::live::gui::box
