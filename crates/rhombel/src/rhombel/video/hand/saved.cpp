/*
 * Draws the panel for a saved file and keeps its copy feedback. Each frame saved_ui lays out the
 * heading, note, path field, copy line and buttons, and returns the pressed button's code. A click
 * goes through copy_path, which records the outcome in the caller's CopyState; copy_line then
 * turns that state and the current time into text. Nothing is kept here between frames.
 */
#include "rhombel/video/hand/saved.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include "rhombel/desktop/shell.hpp"
#include "rhombel/live/gui/boxes/draw.hpp"

namespace rhombel::video::hand {
namespace box = rhombel::live::gui::box;
using rhombel::live::gui::Family;

std::optional<std::string> Saved::shown(const std::optional<Saved>& saved, std::string_view status) {
    if (saved && saved->message == status) return saved->path;
    return std::nullopt;
}

std::string copy_line(const CopyState& copy, std::chrono::steady_clock::time_point now) {
    constexpr std::string_view how = "A click on the path, or Ctrl+C, copies it.";
    switch (copy.result) {
        case CopyState::Result::Never: return std::string(how);
        case CopyState::Result::Copied:
            // The confirmation gives way to the hint by age alone: copied at 10.0 s, it shows at
            // 11.9 s and is gone at 12.0 s. A failure stays until the next copy.
            return now - copy.at < std::chrono::seconds(2) ? std::string("Copied.") : std::string(how);
        case CopyState::Result::Failed: {
            // The sentence below adds its own full stop, so those ending the reason are cut:
            // "Denied." does not become "Denied..".
            std::string why = copy.error;
            while (!why.empty() && why.back() == '.') why.pop_back();
            return fmt::format("The path couldn't be copied: {}.", why);
        }
    }
    return std::string(how);
}

void copy_path(const std::string& path, CopyState& copy, std::chrono::steady_clock::time_point now) {
    const auto done = rhombel::desktop::copy(path);
    copy.at = now;
    copy.result = done ? CopyState::Result::Copied : CopyState::Result::Failed;
    copy.error = done ? std::string() : done.error();
}

SavedFrame saved_ui(rhombel::live::gui::Ui& ui, std::string_view heading, const std::string& path,
                    const std::optional<std::string>& note, CopyState& copy, std::string_view action,
                    std::chrono::steady_clock::time_point now,
                    std::vector<std::pair<std::string, rhombel::live::gui::Rect>>* placed) {
    SavedFrame out;
    box::label(ui, heading, Family::Proportional, 15, box::TEXT);
    box::gap(6);
    if (note) {
        // A render's note runs long (its loudness and peak): wrapped within the box.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 560);
        box::label(ui, *note, Family::Proportional, 13, box::HINT);
        ImGui::PopTextWrapPos();
        box::note(placed, "note");
        box::gap(4);
    }

    // The path field: a dark frame around the wrapped path, clickable as a whole.
    ImFont* font = ui.fonts.get(Family::Proportional, 13.5f);
    // Taken before the button, which moves the layout cursor; the frame and text are painted from
    // this corner.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float inner = 544;
    // Measured with the same font, size and wrap width as the drawing below, so the field fits its
    // text: a height of 27 gives a field of 560 by 37, with 8 pixels of margin at the sides and 5
    // above and below.
    const ImVec2 text_size = font->CalcTextSizeA(13.5f, FLT_MAX, inner, path.data(), path.data() + path.size());
    const ImVec2 size(inner + 16, text_size.y + 10);
    const bool clicked = ImGui::InvisibleButton("##saved path", size);
    box::note(placed, "path");
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ui.painter->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), rhombel::live::gui::rgb(0x101216).packed(),
                              4.0f);
    ui.painter->AddText(font, 13.5f, ImVec2(at.x + 8, at.y + 5), box::TEXT.packed(), path.data(),
                        path.data() + path.size(), inner);
    // Copying comes before the copy line is built, so the outcome shows in this same frame.
    if (clicked) copy_path(path, copy, now);

    box::gap(2);
    const std::string line = copy_line(copy, now);
    // This matches copy_line's wording exactly, so the two must change together. Without a repaint
    // the confirmation could outstay its two seconds while no input arrives.
    if (line == "Copied.") out.repaint_soon = true;
    box::label(ui, line, Family::Proportional, 12.5f, box::HINT);
    box::gap(8);

    if (box::button(ui, placed, action, box::GO)) out.code = SAVED_ACTION;
    ImGui::SameLine();
    if (box::button(ui, placed, "Show in folder", box::SECOND)) out.code = SAVED_SHOW;
    ImGui::SameLine();
    if (box::button(ui, placed, "Close", box::PLAIN)) out.code = SAVED_CLOSE;
    // Only a hint: the key is not read here.
    box::row_hint(ui, "Esc: close");
    return out;
}

}  // namespace rhombel::video::hand
