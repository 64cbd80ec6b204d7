// The help box: what the program is, the table of keys, the user guide and About.
#include <algorithm>

#include <imgui.h>

#include "rhombel/live/guide.hpp"
#include "rhombel/live/gui/boxes/bodies.hpp"
#include "rhombel/product/product.hpp"

namespace rhombel::live::gui {

float help_area(float height) { return std::clamp(room(height) - 110, 80.0f, 790.0f); }

namespace box {

void help_body(Ui& ui, App& app, float height, Answer& answer, Placed* placed) {
    const bool host = app.output_mode == player::HOST;
    ImGui::Dummy(ImVec2(980, 0));
    gap(0);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 980);
    label(ui, product::current().description, Family::Proportional, 13.5f, TEXT);
    label(ui, App::help_playing(host), Family::Proportional, 13.5f, TEXT);
    ImGui::PopTextWrapPos();
    gap(6);
    bool guide = false;
    if (button(ui, placed, "User guide", SECOND)) guide = true;
    ImGui::SameLine();
    if (button(ui, placed, "About", PLAIN)) answer.action = Action{Action::ABOUT};
    gap(4);

    const std::vector<HelpRow> rows = App::help_rows(host);
    // The table takes what the box has left under the lines above it and above Close, so
    // the box itself never scrolls its Close row away (the description may wrap to more
    // lines where the zoom makes the words wider).
    // What comes after the table is as tall as it was in the last frame (Close and its
    // hint, 34 points at first).
    ImGuiStorage* kept = ImGui::GetStateStorage();
    const ImGuiID below_id = ImGui::GetID("##help below");
    const float left = room(height) - ImGui::GetCursorPosY() - kept->GetFloat(below_id, 34);
    const float area = std::max(80.0f, std::min(help_area(height), left));
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(9, 3));
    ImGui::PushStyleColor(ImGuiCol_TableRowBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_TableRowBgAlt, ImGui::ColorConvertU32ToFloat4(IM_COL32(255, 255, 255, 10)));
    ImGui::PushStyleColor(ImGuiCol_TableHeaderBg, ImVec4(0, 0, 0, 0));
    ImFont* mono = ui.fonts.get(Family::Monospace, 13);
    float key_width = 96;
    for (const HelpRow& r : rows) key_width = std::max(key_width, text_width(ui, r.key, mono));
    const float where_width = std::clamp(980 - key_width - 520 - 36 - ImGui::GetStyle().ScrollbarSize, 96.0f, 520.0f);
    if (ImGui::BeginTable("##help keys", 3,
                          ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY | ImGuiTableFlags_SizingFixedFit,
                          ImVec2(980, area))) {
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("Key", ImGuiTableColumnFlags_WidthFixed, key_width);
        ImGui::TableSetupColumn("What it does", ImGuiTableColumnFlags_WidthFixed, 520);
        ImGui::TableSetupColumn("On the screen", ImGuiTableColumnFlags_WidthFixed, where_width);
        ImGui::TableNextRow(ImGuiTableRowFlags_Headers);
        for (const char* h : {"Key", "What it does", "On the screen"}) {
            ImGui::TableNextColumn();
            label(ui, h, Family::Strong, 12.5f, HINT);
        }
        int shown = 0;
        for (const HelpRow& r : rows) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            label(ui, r.key, Family::Monospace, 13, WARN);
            ImGui::TableNextColumn();
            label(ui, r.what, Family::Proportional, 13, TEXT, true);
            ImGui::TableNextColumn();
            label(ui, r.where, Family::Proportional, 13, HINT, true);
            ++shown;
        }
        ImGui::EndTable();
        if (placed) placed->emplace_back("help rows:" + std::to_string(shown), last_rect());
    }
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar();

    const float after_table = ImGui::GetCursorPosY();
    gap(8);
    if (button(ui, placed, "Close", PLAIN)) answer.action = Action{Action::CANCEL};
    row_hint(ui, "Enter or Esc: close \u00B7 a: About");
    kept->SetFloat(below_id, ImGui::GetCursorPosY() - after_table);

    if (guide) {
        app.open_guide(guide::opening(host));
        answer.action = Action{Action::CANCEL};
    }
}

}  // namespace box
}  // namespace rhombel::live::gui
