// The list chooser box: headings, entries with tick markers and descriptions, the
// selection kept in view, and the preset list's description panel.
#include <algorithm>
#include <cctype>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "rhombel/live/gui/base/drawn_text.hpp"
#include "rhombel/live/gui/boxes/bodies.hpp"

namespace rhombel::live::gui {
namespace {

// The space after the bracket is part of each marker. The bullet takes three bytes in UTF-8, so
// the markers are cut off by their size() in bytes and not by a count of characters.
constexpr std::string_view TICKED = "(\u2022) ", EMPTY = "( ) ";

}  // namespace

// Splits a row at its first tab, then takes the marker off the label. "(•) Warm\tSoft pad" gives
// the label "Warm", a set tick and the description "Soft pad". The label is a view into `text`,
// which must outlive the result.
RowText row_text(std::string_view text) {
    RowText r;
    const auto tab = text.find('\t');
    // Without a tab, `tab` is npos and substr takes the whole text.
    r.label = text.substr(0, tab);
    if (tab != std::string_view::npos) r.description = text.substr(tab + 1);
    if (r.label.starts_with(TICKED)) {
        r.tick = true;
        r.label.remove_prefix(TICKED.size());
    } else if (r.label.starts_with(EMPTY)) {
        // False is not the same as unset: this row shows an empty mark, while a row without a
        // marker shows none.
        r.tick = false;
        r.label.remove_prefix(EMPTY.size());
    }
    return r;
}

// Works out the sizes without drawing; `label_width` supplies the text measure.
ListLayout list_layout(const std::vector<Row>& rows, bool presets, float height, float spacing, float panel,
                       const std::function<float(std::string_view)>& label_width) {
    ListLayout l;
    l.width = presets ? 600 : 1180;
    bool headings = false;
    float widest = 0;
    for (const Row& row : rows) {
        if (is_heading(row)) {
            headings = true;
            // The 34 and 24 points must match the heights list_body gives its headings and
            // entries, or the area would not fit the rows. Two headings and ten entries with a
            // spacing of 4 make 2 * 38 + 10 * 28 = 356.
            l.list_height += 34 + spacing;
            continue;
        }
        l.list_height += 24 + spacing;
        const RowText t = row_text(row.text);
        // Labels without a description need no column beside them, so they don't widen it.
        if (t.description) widest = std::max(widest, label_width(t.label));
    }
    l.list_height = std::min(l.list_height, 640.0f);
    l.indent = headings ? 16 : 0;
    // A widest label of 150 points gives a column of 174; with no descriptions at all it is 80 +
    // 24 = 104.
    l.column = std::clamp(widest, 80.0f, 320.0f) + 24;
    const float r = presets ? 132 + panel : 130;
    // `r` is the height kept for what surrounds the list. With room(height) at 500 and no presets,
    // 370 points are left; a very low window still gives the list 72.
    const float space = std::max(room(height) - r, 72.0f);
    l.area_max = std::min(space, 640.0f);
    // The list's own height where it fits, otherwise all the space, so area_min never exceeds
    // area_max. A list of 356 points in 370 keeps 356, and one of 600 gets 370 and scrolls.
    l.area_min = std::min(l.list_height, space);
    return l;
}

namespace box {

void list_body(Ui& ui, const Dialog::List& list, const std::optional<std::string>& caption, bool scroll, float height,
               std::optional<std::size_t>& hovered, Answer& answer, Placed* placed) {
    const bool presets = list.kind == ListKind::Presets;
    ImFont* words = ui.fonts.get(Family::Proportional, 13.5f);
    const float line = 13.5f;  // the face's row height at 13.5 points
    const float panel = 3 * line + 2;
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const ListLayout l = list_layout(list.rows, presets, height, spacing, panel,
                                     [&](std::string_view s) { return text_width(ui, s, words); });
    // An item without content that gives the box its width; gap(0) then takes back the spacing
    // that follows it.
    ImGui::Dummy(ImVec2(l.width, 0));
    gap(0);
    if (caption) {
        label(ui, *caption, Family::Proportional, 13, HINT);
        gap(4);
    }

    // An empty list has an area_min of 0, which ImGui would read as "use the remaining height", so
    // at least one point is asked for.
    const float shown = std::min(std::max(l.area_min, 1.0f), l.area_max);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild("##list rows", ImVec2(l.width, shown), false, ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    ImDrawList* painter = ImGui::GetWindowDrawList();
    // The rows must be drawn into the child window's own draw list to be clipped to the scrolling
    // area; `ui` still paints for the box around it.
    Ui rows_ui{ui.fonts, painter};
    const float full = ImGui::GetContentRegionAvail().x;
    for (std::size_t i = 0; i < list.rows.size(); ++i) {
        const Row& row = list.rows[i];
        const ImVec2 at = ImGui::GetCursorScreenPos();
        if (is_heading(row)) {
            ImGui::Dummy(ImVec2(full, 34));
            const RowText t = row_text(row.text);
            std::string upper(t.label);
            // toupper is undefined for negative values, hence the cast to unsigned char first.
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            ImFont* strong = ui.fonts.get(Family::Strong, 11);
            const float y = at.y + 34 - 11;
            float x = at.x + 8;
            // Letters are drawn one at a time to put 1.2 points between them. The bytes of one
            // UTF-8 character stay together, as a part of it can't be drawn.
            for (std::size_t k = 0; k < upper.size();) {
                std::size_t n = 1;
                while (k + n < upper.size() && (static_cast<unsigned char>(upper[k + n]) & 0xC0) == 0x80) ++n;
                const std::string_view letter(upper.data() + k, n);
                const float w = text_width(rows_ui, letter, strong);
                painter->AddText(strong, shown_size(strong), ImVec2(x, y - shown_size(strong) / 2),
                                 rgb(0x8FA6C8).packed(), letter.data(), letter.data() + letter.size());
                x += w + 1.2f;
                k += n;
            }
            painter->AddLine(ImVec2(x + 9, y), ImVec2(at.x + full - 8, y), RULE.packed(), 1.0f);
            continue;
        }
        // Every entry's button has the same name, so the row index is what makes its ID unique.
        ImGui::PushID(static_cast<int>(i));
        const bool clicked = ImGui::InvisibleButton("##entry", ImVec2(full, 24));
        ImGui::PopID();
        const bool over = ImGui::IsItemHovered();
        note(placed, "entry:" + std::to_string(i));
        const Rect r = last_rect();
        // Painted before the mark and the words so that they lie on top. The selected row keeps
        // its colour under the pointer.
        if (i == list.selected)
            painter->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), SECOND.packed(), 3.0f);
        else if (over)
            painter->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), rgb(0x25282E).packed(), 3.0f);
        mark_control(painter, "entry", r);
        const LabelScope own;
        const RowText t = row_text(row.text);
        float x = r.left + 8 + l.indent;
        if (t.tick) {
            tick_mark(painter, {x, r.cy() - 7, x + 14, r.cy() + 7}, *t.tick, over);
            x += 24;
        }
        // The preset list shows its description in the panel below, which leaves the whole row to
        // the label.
        const bool second = t.description && !presets;
        // The label stops 12 points short of the description: with a column of 174 it ends at x +
        // 162.
        const float limit = second ? x + l.column - 12 : r.right - 8;
        fitted_words(rows_ui, {x, r.top, limit, r.bottom}, t.label, Family::Proportional, 13.5f, TEXT);
        if (second) {
            const float from = x + l.column;
            // Keeps the rectangle at least 10 points wide, even where the column leaves no room
            // before the right edge.
            fitted_words(rows_ui, {from, r.top, std::max(r.right - 8, from + 10), r.bottom}, *t.description,
                         Family::Proportional, 13, HINT);
        }
        if (over) hovered = i;
        if (clicked) {
            // The click is only reported, with its row; `list` is const here and the selection is
            // not changed.
            answer.confirm = true;
            answer.row = i;
        }
        // Only when the caller asks: doing it in every frame would pull the list back whenever the
        // user scrolls away from the selection. It must happen before EndChild, while the child is
        // the current window.
        if (i == list.selected && scroll)
            ImGui::ScrollToBringRectIntoView(ImGui::GetCurrentWindow(),
                                             ImRect(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom)));
    }
    ImGui::EndChild();
    // After EndChild the whole child counts as the last item, so this is the rectangle of the
    // visible area and not of a row.
    if (placed) placed->emplace_back("list area", last_rect());

    if (presets) {
        // The row under the pointer goes before the selected one, so presets can be read about
        // without choosing them.
        const std::size_t shown_row = hovered.value_or(list.selected);
        std::string_view text;
        if (shown_row < list.rows.size())
            if (const RowText t = row_text(list.rows[shown_row].text); t.description) text = *t.description;
        gap(4);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(l.width, 1));
        ui.painter->AddLine(ImVec2(at.x, at.y + 0.5f), ImVec2(at.x + l.width, at.y + 0.5f), RULE.packed(), 1.0f);
        gap(6);
        const ImVec2 p = ImGui::GetCursorScreenPos();
        // The full height is reserved even for a short or missing description, so the button row
        // doesn't jump as the pointer moves.
        ImGui::Dummy(ImVec2(l.width, panel));
        // At most three wrapped lines; more ends in "…".
        float y = p.y;
        std::string_view rest = text;
        for (int n = 0; n < 3 && !rest.empty(); ++n) {
            const char* end =
                words->CalcWordWrapPositionA(words->Scale, rest.data(), rest.data() + rest.size(), l.width);
            std::string_view part(rest.data(), static_cast<std::size_t>(end - rest.data()));
            if (part.empty()) part = rest.substr(0, 1);
            rest.remove_prefix(part.size());
            while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
            std::string drawn(part);
            // When text is left after the third line, that line is joined to the rest again and
            // `shortened` cuts it to the width; drawing `part` alone would hide that more follows.
            // The one space stands for those skipped at the break.
            if (n == 2 && !rest.empty())
                drawn = shortened(std::string(part) + " " + std::string(rest), l.width,
                                  [&](std::string_view s) { return text_width(ui, s, words); });
            ui.painter->AddText(words, shown_size(words), ImVec2(p.x, y), TEXT.packed(), drawn.data(),
                                drawn.data() + drawn.size());
            y += line;
        }
        // Notes the whole description and not the lines as drawn, so the name does not depend on
        // where they wrap.
        if (placed) placed->emplace_back("panel:" + std::string(text), last_rect());
    }

    gap(8);
    if (button(ui, placed, "Cancel", PLAIN)) answer.action = Action{Action::CANCEL};
    row_hint(ui, "Enter or click: choose \u00B7 Esc: cancel \u00B7 A letter: the next entry beginning with it");
}

}  // namespace box
}  // namespace rhombel::live::gui
