// The naming box (with its overwrite question) and the yes/cancel question box.
#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "rhombel/live/gui/base/drawn_text.hpp"
#include "rhombel/live/app/preset_library.hpp"
#include "rhombel/live/gui/boxes/bodies.hpp"

namespace rhombel::live::gui {

// Draws the bodies of two boxes: a name entry, which gives way to an overwrite question once
// `box.overwrite` is set, and a general yes/cancel question. Both only read their dialog and leave
// an action in `answer`, which the dispatcher carries out after the box is drawn. The entry paints
// its own text, selection and caret, and caret_place turns the caret's character count into a
// width and a scroll that keep the caret in view.
Caret caret_place(std::string_view text, std::size_t caret, float area,
                  const std::function<float(std::string_view)>& measure) {
    // The byte offset after `caret` characters (or the end).
    std::size_t at = 0;
    // One turn passes one UTF-8 character: its first byte, then any continuation bytes (10xxxxxx).
    // After "é", caret 1 gives byte 2. A caret past the end stops at the text's size.
    for (std::size_t n = 0; n < caret && at < text.size(); ++n) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    Caret c;
    c.w = measure(text.substr(0, at));
    // Scrolls only when the text before the caret outgrows the area, with 2 points left for the
    // caret: a width of 600 in 546 scrolls by 56, which puts the caret at 544.
    c.s = std::max(0.0f, c.w - area + 2);
    return c;
}

namespace box {

void confirm_body(Ui& ui, const Dialog::Naming& box, Answer& answer, Placed* placed) {
    ImGui::Dummy(ImVec2(560, 0));
    gap(0);
    if (!box.overwrite) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Reserves the field's space in the layout, since the painter calls below don't move the
        // cursor; `at` has to be read before this.
        ImGui::Dummy(ImVec2(556, 30));
        note(placed, "entry");
        const Rect f{at.x, at.y, at.x + 556, at.y + 30};
        ui.painter->AddRectFilled(ImVec2(f.left, f.top), ImVec2(f.right, f.bottom), SECOND.packed(), 3.0f);
        ui.painter->AddRect(ImVec2(f.left - 1, f.top - 1), ImVec2(f.right + 1, f.bottom + 1), OUTLINE.packed(), 3.0f, 0,
                            1.5f);
        mark_control(ui.painter, "entry", f);
        const Rect area{f.left + 6, f.top, f.right - 4, f.bottom};
        ImFont* font = ui.fonts.get(Family::Proportional, 14);
        const Caret c = caret_place(box.text, box.cursor, area.width(),
                                    [&](std::string_view s) { return text_width(ui, s, font); });
        ui.painter->PushClipRect(ImVec2(area.left, area.top), ImVec2(area.right, area.bottom), true);
        // The selection is always the whole name, so it moves with the scroll and may start left
        // of the area, where the clip cuts it off.
        if (box.all) {
            const float end = area.left - c.s + text_width(ui, box.text, font);
            const Rect sel{area.left - c.s, f.top + 5, end, f.bottom - 5};
            ui.painter->AddRectFilled(ImVec2(sel.left, sel.top), ImVec2(sel.right, sel.bottom), OUTLINE.packed(), 2.0f);
            if (placed) placed->emplace_back("selection", sel);
        }
        {
            // The field shows its name escaped; it holds the name as typed.
            const LabelScope own;
            ui.painter->AddText(font, shown_size(font), ImVec2(area.left - c.s, f.cy() - shown_size(font) / 2),
                                TEXT.packed(), box.text.data(), box.text.data() + box.text.size());
        }
        ui.painter->PopClipRect();
        const float x = area.left - c.s + c.w + 0.5f;
        ui.painter->AddLine(ImVec2(x, f.top + 4), ImVec2(x, f.bottom - 4), IM_COL32_WHITE, 1.5f);
        if (placed) placed->emplace_back("caret", Rect{x, f.top + 4, x, f.bottom - 4});
        gap(6);
        if (button(ui, placed, "OK", GO)) answer.action = Action{Action::CONFIRM};
        ImGui::SameLine();
        if (button(ui, placed, "Cancel", PLAIN)) answer.action = Action{Action::CANCEL};
        row_hint(ui, "Enter: OK \u00B7 Esc: cancel");
        return;
    }
    // Reached only with `overwrite` set, as the entry branch returns above; the dereference relies
    // on that.
    label(ui, fmt::format("Overwrite the preset \u201C{}\u201D with the sound you have now?", *box.overwrite),
          Family::Proportional, 14, TEXT, true);
    gap(6);
    if (button(ui, placed, "Overwrite", GO)) answer.action = Action{Action::CONFIRM};
    ImGui::SameLine();
    if (button(ui, placed, "Cancel", PLAIN)) answer.action = Action{Action::CANCEL};
    row_hint(ui, "Enter: overwrite \u00B7 Esc: cancel");
}

void question_body(Ui& ui, const Dialog::Question& box, Answer& answer, Placed* placed) {
    ImGui::Dummy(ImVec2(520, 0));
    gap(0);
    // The wrap position is measured in window coordinates, not as a width, hence the cursor's x is
    // added.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
    ImGui::PushFont(ui.fonts.get(Family::Proportional, 14));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(TEXT.packed()));
    unformatted(box.text);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::PopTextWrapPos();
    gap(10);
    if (button(ui, placed, box.label, GO)) answer.action = Action{Action::CONFIRM};
    ImGui::SameLine();
    if (button(ui, placed, "Cancel", PLAIN)) answer.action = Action{Action::CANCEL};
    // The hint follows the button's label in lower case: "Delete" gives "Enter: delete".
    row_hint(ui, question_hint(box.label));
}

}  // namespace box
}  // namespace rhombel::live::gui
