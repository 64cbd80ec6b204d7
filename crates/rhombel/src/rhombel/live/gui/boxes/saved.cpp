/*
 * Lays out one frame of the panel from top to bottom and reports its outcome in a SavedFrame.
 * Nothing is kept here between frames: the copy state belongs to the caller, a click on the path
 * updates it, and the copy line is then read from it in the same frame. A pressed button sets the
 * code, which otherwise stays SAVED_NONE.
 */
#include "rhombel/live/gui/boxes/saved.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include "rhombel/live/gui/boxes/draw.hpp"

namespace rhombel::live::gui::box {

SavedFrame saved_body(Ui& ui, std::string_view heading, const std::string& path, const std::optional<std::string>& note,
                      video::hand::CopyState& copy, std::string_view action, std::chrono::steady_clock::time_point now,
                      std::vector<std::pair<std::string, Rect>>* placed) {
    SavedFrame out;
    label(ui, heading, Family::Proportional, 15, TEXT);
    gap(6);
    if (note) {
        // A render's note runs long (its loudness and peak): wrapped within the box.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 560);
        label(ui, *note, Family::Proportional, 13, HINT);
        ImGui::PopTextWrapPos();
        box::note(placed, "note");
        gap(4);
    }

    // The path field: a dark frame around the wrapped path, clickable as a whole.
    ImFont* font = ui.fonts.get(Family::Proportional, 13.5f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float inner = 544;
    // Measured with the font, size and 544-point wrap width that AddText gets below, so the frame
    // fits the wrapped lines. The added 16 and 10 are twice the text's insets of 8 and 5.
    const ImVec2 text_size =
        font->CalcTextSizeA(shown_size(font), FLT_MAX, inner, path.data(), path.data() + path.size());
    const ImVec2 size(inner + 16, text_size.y + 10);
    const bool clicked = ImGui::InvisibleButton("##saved path", size);
    box::note(placed, "path");
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ui.painter->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), rgb(0x101216).packed(), 4.0f);
    ui.painter->AddText(font, shown_size(font), ImVec2(at.x + 8, at.y + 5), TEXT.packed(), path.data(),
                        path.data() + path.size(), inner);
    if (clicked) video::hand::copy_path(path, copy, now);

    gap(2);
    const std::string line = video::hand::copy_line(copy, now);
    // The text itself is compared, so a new wording in copy_line must be followed here, or the
    // repaint is no longer asked for.
    if (line == "Copied.") out.repaint_soon = true;
    label(ui, line, Family::Proportional, 12.5f, HINT);
    gap(8);

    if (button(ui, placed, action, GO)) out.code = SAVED_ACTION;
    ImGui::SameLine();
    if (button(ui, placed, "Show in folder", SECOND)) out.code = SAVED_SHOW;
    ImGui::SameLine();
    if (button(ui, placed, "Close", PLAIN)) out.code = SAVED_CLOSE;
    row_hint(ui, "Esc: close");
    return out;
}

}  // namespace rhombel::live::gui::box
