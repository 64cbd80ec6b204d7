// The slot settings box: on or off, level, octave, delay and MIDI channels of one slot,
// each change heard at once.
#include <fmt/format.h>
#include <imgui.h>

#include "rhombel/live/gui/boxes/bodies.hpp"
#include "rhombel_core/numtext.hpp"

namespace rhombel::live::gui::box {
namespace {

using Kind = LayerEdit::Kind;

// A stepper: "−", the value 70 points wide, "+".
void stepper(Ui& ui, Placed* placed, const char* id, const std::string& value, Kind kind,
             std::optional<LayerEdit>& report) {
    // Every stepper has the same two button labels; the id scope keeps the ids that ImGui makes
    // from them apart.
    ImGui::PushID(id);
    // The button gets no `placed`, and its rectangle is noted under the stepper's id instead:
    // "level -" and "delay -" can be told apart, two plain "−" could not.
    if (button(ui, nullptr, "\u2212", PLAIN)) report = LayerEdit{kind, -1};
    note(placed, std::string(id) + " -");
    ImGui::SameLine();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Reserves a fixed 70 by 26 cell and draws the value around its middle (35, 13), so "+" stays
    // in place as the value gets wider or narrower.
    ImGui::Dummy(ImVec2(70, 26));
    text_at(ui, at.x + 35, at.y + 13, Align::Centre, value, Family::Proportional, 13, TEXT);
    note(placed, std::string(id) + " value:" + value);
    ImGui::SameLine();
    if (button(ui, nullptr, "+", PLAIN)) report = LayerEdit{kind, +1};
    note(placed, std::string(id) + " +");
    ImGui::PopID();
}

// Has to follow the row's control: it moves on to the third column, which an empty text leaves
// blank.
void help_text(Ui& ui, std::string_view text) {
    ImGui::TableNextColumn();
    if (!text.empty()) label(ui, text, Family::Proportional, 13, HINT, true);
}

}  // namespace

// The settings are only read here: a press goes back as a LayerEdit, and the row still shows the
// value from before it. One report fits in a frame, so a control drawn later replaces the report
// of an earlier one.
std::optional<LayerEdit> slots_body(Ui& ui, const App& app, std::size_t slot, Placed* placed) {
    std::optional<LayerEdit> report;
    const LayerSettings& set = app.mix.at(slot);
    const bool on = app.slot_on.at(slot);
    ImGui::Dummy(ImVec2(600, 0));
    gap(0);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 5));
    if (ImGui::BeginTable("##slot settings", 3, ImGuiTableFlags_SizingFixedFit, ImVec2(600, 0))) {
        ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("control", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("help", ImGuiTableColumnFlags_WidthStretch);
        // Starts a row, writes its name and leaves the cursor in the control column, so whatever
        // is drawn next is the row's control.
        auto name = [&](std::string_view text) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            label(ui, text, Family::Proportional, 13, TEXT);
            ImGui::TableNextColumn();
        };
        name("Sounds");
        if (tick(ui, on, on ? "On" : "Off")) report = LayerEdit{Kind::On, 0};
        note(placed, on ? "tick:On" : "tick:Off");
        help_text(ui, "What is on is what you hear; two or more on are layers.");

        name("Level");
        stepper(ui, placed, "level", rhombel_core::numtext::fixed(set.level, 0, true) + " dB", Kind::Level, report);
        help_text(ui, "Its level in the mix.");

        name("Octave");
        stepper(ui, placed, "octave", fmt::format("{:+d}", static_cast<int>(set.octave)), Kind::Octave, report);
        help_text(ui, "Its notes moved up or down by octaves.");

        name("Delay");
        stepper(ui, placed, "delay", fmt::format("{:.0f} ms", set.delay), Kind::Delay, report);
        help_text(ui, "It plays everything this much later.");

        // One bit per channel, so 0xFFFF is all sixteen.
        const bool all = set.channels == 0xFFFF;
        name("MIDI channels");
        if (tick(ui, all, "All")) report = LayerEdit{Kind::AllChannels, 0};
        note(placed, all ? "tick:All:on" : "tick:All:off");
        help_text(ui, "Or tick the channels it listens to, pedals too.");
        for (int half = 0; half < 2; ++half) {
            name("");
            for (int k = 0; k < 8; ++k) {
                // The second row's second tick has half 1 and k 1, so n is 9 and the tick is
                // labelled 10.
                const int n = half * 8 + k;  // channel n + 1
                if (k > 0) ImGui::SameLine();
                // Bit n stands for channel n + 1: with channels 0x0201, bits 0 and 9 are set and
                // the ticks 1 and 10 are on. While All is on, the single ticks are drawn off
                // although their bits are set.
                const bool ticked = !all && (set.channels >> n & 1u);
                if (tick(ui, ticked, std::to_string(n + 1)))
                    report = LayerEdit{Kind::Channel, static_cast<std::int8_t>(n)};
                note(placed, fmt::format("channel:{}:{}", n + 1, ticked ? "on" : "off"));
            }
            help_text(ui, "");
        }
        ImGui::EndTable();
    }
    // Outside the `if`, because the padding was pushed before BeginTable and has to be popped even
    // when no table was begun.
    ImGui::PopStyleVar();
    gap(6);
    if (button(ui, placed, "Close", PLAIN)) report = LayerEdit{Kind::Close, 0};
    row_hint(ui, "Every change is heard at once \u00B7 1 to 4: another slot \u00B7 Esc: close");
    return report;
}

}  // namespace rhombel::live::gui::box
