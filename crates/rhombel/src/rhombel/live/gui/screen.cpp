// The main screen: the central area, the top bar and, over a dimmed screen, the open box.
#include <imgui.h>

#include "rhombel/live/gui/base/drawn_text.hpp"
#include "rhombel/live/gui/boxes/boxes.hpp"
#include "rhombel/live/gui/gui.hpp"
#include "rhombel/live/gui/screen_parts.hpp"
#include "rhombel/product/product.hpp"

namespace rhombel::live::gui {
namespace {

constexpr Colour BACKGROUND = rgb(0x101216);
constexpr Colour BAR = rgb(0x1E222C);
constexpr Colour BUTTON = rgb(0x323C50);
constexpr Colour LIGHT = rgb(0xD6DAE2);
constexpr Colour GREY = rgb(0x7E8694);
constexpr Colour ACCENT = rgb(0xEBC832);

// Any mode other than the three named ones reads "Host".
std::string_view output_name(std::uint32_t mode) {
    switch (mode) {
        case player::SHARED: return "Shared";
        case player::EXCLUSIVE: return "Exclusive";
        case player::SILENT: return "Silent";
        default: return "Host";
    }
}

// A previous or next preset arrow: a rounded square with a triangle pointing its way.
bool arrow(Ui& ui, Salt id, Rect r, bool enabled, bool left, const char* tip) {
    const Sense s = sense(id, r, enabled);
    // A disabled arrow keeps the plain fill, so it does not seem to answer the pointer.
    const Colour fill = enabled && s.held ? rgb(0x5E687C) : enabled && s.hovered ? rgb(0x485266) : BUTTON;
    ui.painter->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), fill.packed(), 4.0f);
    mark_control(ui.painter, tip, r);
    const float cx = r.cx(), cy = r.cy();
    // The flat side lies 3 points from the centre and the tip 3.5 points on the other side; left
    // swaps the two.
    const float back = left ? cx + 3 : cx - 3, tip_x = left ? cx - 3.5f : cx + 3.5f;
    ui.painter->AddTriangleFilled(ImVec2(back, cy - 5), ImVec2(back, cy + 5), ImVec2(tip_x, cy),
                                  (enabled ? LIGHT : rgb(0x505050)).packed());
    // Tests the rectangle itself and not the result of sense, so the tip does not depend on
    // enabled.
    if (ImGui::IsMouseHoveringRect(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom)) && ImGui::IsWindowHovered())
        tooltip(ui, tip);
    return s.clicked;
}

}  // namespace

// Draws one borderless window over r. While a box is open the screen is still drawn, but inside a
// disabled block; the box then comes last, in the same window, and so lies on top.
void Gui::frame(bool open, Rect r) {
    ImGui::SetNextWindowPos(ImVec2(r.left, r.top));
    ImGui::SetNextWindowSize(ImVec2(r.width(), r.height()));
    // Without padding, rounding and border the window's area is exactly r, which the regions use
    // for their absolute positions. These three pushes and the colour are matched by the pops at
    // the end; a push added here needs its pop there.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::ColorConvertU32ToFloat4(BACKGROUND.packed()));
    ImGui::Begin("central", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollWithMouse);
    // Begin and end hang on the same flag, which must not change between them, or ImGui's disabled
    // stack is left unbalanced. The block closes before the keyboard and the box are drawn, as
    // both have to take input.
    if (open) ImGui::BeginDisabled();
    screen(r);
    if (open) ImGui::EndDisabled();
    Ui ui{fonts_, ImGui::GetWindowDrawList()};
    // Under the compare box and the curve editor the keyboard still plays.
    if (editor_open && keyboard_rect) keyboard(ui, *keyboard_rect);
    // The box, with its own backdrop (the compare and curve boxes leave the screen undimmed).
    if (open) dialog(ui, r);
    // ImGui wants End for each Begin, whatever Begin returned, so its result is not looked at.
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
}

// Each region gets the full rectangle and finds its own band from it. They share one draw list, so
// a later region paints over an earlier one.
void Gui::screen(Rect r) {
    Ui ui{fonts_, ImGui::GetWindowDrawList()};
    top_bar(ui, r);
    level_rows(ui, r);
    transport(ui, r);
    slot_strip(ui, r);
    sliders_area(ui, r);
    // With the editor open, frame draws the keyboard after the disabled block instead; the
    // opposite tests on editor_open keep it from being drawn twice. An unset rectangle means no
    // keyboard.
    if (!editor_open && keyboard_rect) keyboard(ui, *keyboard_rect);
}

// Lays out two groups: from the left edge rightwards, with x as the running position, and from the
// right edge leftwards. Clicks are remembered and at most one action runs, after the whole bar is
// drawn.
void Gui::top_bar(Ui& ui, Rect r) {
    App& a = *app_;
    const bool host = a.output_mode == player::HOST;
    const float x0 = r.left, y0 = r.top, x1 = r.right;
    const float cy = y0 + 17;
    ui.painter->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y0 + 34), BAR.packed());
    ui.painter->AddImage(icon(), ImVec2(x0 + 12, cy - 11), ImVec2(x0 + 34, cy + 11));
    const Rect name = text_at(ui, x0 + 41, cy, Align::Left, product::current().name, Family::Strong, 15, LIGHT);
    float x = name.right + 22;

    std::optional<Action> chosen;  // from the choosers and arrows: the last step of the precedence
    // Writes the label at x and returns the field's rectangle, w wide, just after it. It does not
    // move x; the caller does that once its field is placed.
    auto labelled = [&](const char* label, float w) {
        const Rect l = text_at(ui, x, cy, Align::Left, label, Family::Proportional, 12, GREY);
        return Rect{l.right + 6, cy - 11, l.right + 6 + w, cy + 11};
    };

    // Preset, with its arrows.
    {
        // The star marks a preset whose sound has been changed.
        const std::string shown = a.preset_name + (a.changed() ? " *" : "");
        const Rect c = labelled("Preset", 170);
        if (chooser(ui, "Preset", c, shown, LIGHT)) chosen = Action{Action::PRESETS};
        const Rect prev{c.right + 4, cy - 11, c.right + 26, cy + 11};
        const Rect next{c.right + 30, cy - 11, c.right + 52, cy + 11};
        if (arrow(ui, "preset-previous", prev, a.preset_steps[0], true, "Previous preset (Alt+Page Up)"))
            chosen = Action{Action::PREVIOUS_PRESET};
        if (arrow(ui, "preset-next", next, a.preset_steps[1], false, "Next preset (Alt+Page Down)"))
            chosen = Action{Action::NEXT_PRESET};
        x = c.right + 66;
    }
    // With a host the MIDI input, OSC and file fields are left out, and so are the output and
    // delay controls further down.
    if (!host) {
        const Rect midi = labelled("MIDI in", 140);
        if (chooser(ui, "MIDI in", midi, midi_in_text(a, "None"), LIGHT)) chosen = Action{Action::MIDI_INPUTS};
        x = midi.right + 14;

        // Shows the port while OSC is on; "Off" is written in the accent colour so that it stands
        // out.
        const std::string osc = a.osc ? std::to_string(a.osc->port) : "Off";
        const Rect o = labelled("OSC", 50);
        if (button(ui, "osc", o, osc, BUTTON, a.osc ? LIGHT : ACCENT)) chosen = Action{Action::OSC_NOW};
        x = o.right + 14;

        const Rect l = text_at(ui, x, cy, Align::Left, "File", Family::Proportional, 12, GREY);
        // The field takes the room left before the right-hand group, for which 388 points are
        // kept, within 70 to 200. With x1 at 1200 and the label ending at 700 it gets 1200 - 388 -
        // 700 - 6 = 106.
        const float w = std::max(70.0f, std::min(200.0f, (x1 - 8 - 380) - l.right - 6));
        const Rect f{l.right + 6, cy - 11, l.right + 6 + w, cy + 11};
        const auto file = file_view(a);
        if (chooser(ui, "File", f, file ? file->name : std::string("No file"), LIGHT)) chosen = Action{Action::FILES};
    }

    // Right to left from the Fine button.
    std::optional<Action> right;
    const Rect fine{x1 - 60, cy - 11, x1 - 8, cy + 11};
    const bool fine_clicked =
        button(ui, "fine", fine, "Fine", a.fine ? rgb(0x3A96DD) : BUTTON, a.fine ? rgb(0x000000) : GREY);
    if (!host) {
        const Rect out{x1 - 170, cy - 11, x1 - 74, cy + 11};
        const bool out_clicked = chooser(ui, "output", out, output_name(a.output_mode), LIGHT);
        const Rect label = text_at(ui, x1 - 176, cy, Align::Right, "Output", Family::Proportional, 12, GREY);
        // Both delay buttons are placed from the Output label's left edge, so they follow its
        // measured width. The 60 points between them hold the delay's text, centred.
        const Rect plus{label.left - 14 - 22, cy - 11, label.left - 14, cy + 11};
        const Rect minus{plus.left - 60 - 22, cy - 11, plus.left - 60, cy + 11};
        const bool longer = button(ui, "delay+", plus, "+", BUTTON, LIGHT);
        const bool shorter = button(ui, "delay-", minus, "\xE2\x88\x92", BUTTON, LIGHT);
        text_at(ui, (minus.right + plus.left) / 2, cy, Align::Centre, delay_text(a.delay_seconds), Family::Proportional,
                12.5f, LIGHT);
        text_at(ui, minus.left - 6, cy, Align::Right, "Delay", Family::Proportional, 12, GREY);
        if (shorter)
            right = Action{Action::DELAY_SHORTER};
        else if (longer)
            right = Action{Action::DELAY_LONGER};
        else if (out_clicked)
            right = Action{Action::OUTPUTS};
    }
    // Precedence runs from the delay buttons and the output chooser through Fine to the choosers
    // and arrows on the left.
    if (!right && fine_clicked) right = Action{Action::FINE};
    if (!right) right = chosen;
    if (right) act(*right);
}

// Passes the input state to the boxes in a BoxState and copies back the shown row and the repaint
// time. The other fields go one way, so a change to them in the boxes ends with this call.
void Gui::dialog(Ui&, Rect r) {
    BoxState state;
    state.shown_row = shown_row;
    state.wheel_steps = wheel_steps;
    state.pointer_active = pointer_active;
    const ImGuiIO& io = ImGui::GetIO();
    state.mods_held = io.KeyShift || io.KeyCtrl || io.KeyAlt;
    boxes(*app_, fonts_, r, state);
    shown_row = state.shown_row;
    box_repaint_ms = state.repaint_ms;
}

}  // namespace rhombel::live::gui
