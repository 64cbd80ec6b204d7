// The slot strip: a card for each of the four layer slots and, in the desktop program,
// the MIDI out card.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "rhombel/live/gui/gui.hpp"
#include "rhombel/live/gui/screen_parts.hpp"

namespace rhombel::live::gui {
namespace {

bool differs(const Params& now, const Params& loaded) {
    for (std::size_t k = 0; k < rhombel_core::params::COUNT; ++k)
        if (std::abs(now.at(k) - loaded.at(k)) > 1e-9) return true;
    return false;
}

std::uint8_t light_channel(double base, double span, float l) {
    return static_cast<std::uint8_t>(std::clamp(std::round(base + span * l), 0.0, 255.0));
}

std::uint8_t alpha(double full, float l) { return static_cast<std::uint8_t>(std::clamp(full * l, 0.0, 255.0)); }

Colour with_alpha(Colour c, std::uint8_t a) {
    c.a = a;
    return c;
}

}  // namespace

bool strip_heard(const App& a, std::size_t i) {
    if (!a.slot_on[i] || a.slot_muted[i] || a.midi_out_on || (a.compare && a.compare->hearing)) return false;
    bool any_solo = false;
    for (std::size_t k = 0; k < SLOT_COUNT; ++k) any_solo = any_solo || (a.slot_on[k] && a.slot_solo[k]);
    return !any_solo || a.slot_solo[i];
}

std::string slot_summary(bool on, const LayerSettings& m) {
    const bool plain = m.level == 0.0f && m.delay == 0.0f && m.channels == 0xFFFF && m.octave == 0;
    if (!on && plain) return {};
    std::string s = m.level == 0.0f ? std::string("0 dB") : fmt::format("{:+} dB", m.level);
    if (m.channels != 0xFFFF) s += ", ch " + channels_label(m.channels);
    if (m.octave != 0) s += fmt::format(", {:+} oct", static_cast<int>(m.octave));
    if (m.delay > 0) s += fmt::format(", +{} ms", m.delay);
    return s;
}

void Gui::slot_strip(Ui& ui, Rect r) {
    App& a = *app_;
    const bool host = a.output_mode == player::HOST;
    const float h = host ? 54 : 0;
    const float x0 = r.left, x1 = r.right;
    const float top = r.top + 176 - h, bottom = r.top + 238 - h;
    const float usable = (x1 - 8) - (x0 + 8);
    const float s = (usable - (host ? -8.0f : 150.0f) - 32) / 4;
    const float cy = top + 17;
    const std::uint64_t now = a.player && a.player->clock ? a.player->clock->now() : 0;
    std::size_t on_count = 0;
    for (bool on : a.slot_on) on_count += on ? 1 : 0;

    std::optional<Action> chosen;
    for (std::size_t i = 0; i < SLOT_COUNT; ++i) {
        const float xi = x0 + 8 + static_cast<float>(i) * (s + 8);
        const Rect card{xi, top, xi + s, bottom};
        const bool lit = a.slot_on[i] && !a.midi_out_on;
        const bool edited = i == a.slot && !a.midi_out_on;
        const bool heard = strip_heard(a, i);
        // The card senses clicks after its buttons, which take the pointer first.
        ImDrawList* p = ui.painter;
        p->AddRectFilled(ImVec2(card.left, card.top), ImVec2(card.right, card.bottom),
                         (pointer_over(card) ? kPanelHovered : kPanel).packed(), 5.0f);
        if (edited)
            p->AddRect(ImVec2(card.left, card.top), ImVec2(card.right, card.bottom), kAccentYellow.packed(), 5.0f, 0,
                       2.0f);
        else
            p->AddRect(ImVec2(card.left, card.top), ImVec2(card.right, card.bottom),
                       (lit ? kGreyText : rgb(0x343A46)).packed(), 5.0f, 0, 1.0f);
        const Colour colour = edited ? kAccentYellow : lit ? kLightText : kGreyText;
        text_at(ui, xi + 12, cy, Align::Left, letter(i), Family::Strong, 18, colour);
        if (edited) text_at(ui, xi + s - 28, cy, Align::Right, "editing", Family::Proportional, 12, kAccentYellow);
        const bool mine = i == a.slot;
        const Params& now_set = mine ? a.params : a.slots[i].params;
        const Params& loaded_set = mine ? a.loaded : a.slots[i].loaded;
        const std::string& name = mine ? a.preset_name : a.slots[i].preset_name;
        words_in(ui, {xi + 34, top + 6, xi + s - 78, top + 28}, name + (differs(now_set, loaded_set) ? " *" : ""),
                 Family::Proportional, 13.5f, colour);

        // The light.
        const float l = std::clamp(a.slot_light(i, now), 0.0f, 1.0f);
        const ImVec2 lc(xi + s - 15, cy);
        if (l > 0) {
            p->AddCircleFilled(lc, 11, with_alpha(kLightGreen, alpha(25.5, l)).packed(), 24);
            p->AddCircleFilled(lc, 8.5f, with_alpha(kLightGreen, alpha(51, l)).packed(), 24);
            p->AddCircleFilled(lc, 6.5f, with_alpha(kLightGreen, alpha(89.25, l)).packed(), 24);
        }
        p->AddCircleFilled(
            lc, 4.5f,
            Colour{light_channel(22, 98, l), light_channel(52, 203, l), light_channel(32, 108, l), 255}.packed(), 20);
        if (l > 0) {
            p->AddCircle(lc, 4.5f, with_alpha(kLightGreen, alpha(255, l)).packed(), 20, 1.0f);
            p->AddCircleFilled(ImVec2(lc.x - 1.3f, lc.y - 1.3f), 1.4f,
                               with_alpha(rgb(0xEBFFEB), alpha(255, l)).packed(), 12);
        } else {
            p->AddCircle(lc, 4.5f, rgb(0x343A46).packed(), 20, 1.0f);
        }

        // The buttons.
        const float b0 = bottom - 28, b1 = bottom - 8;
        std::optional<std::uint8_t> pressed;
        if (button(ui, Salt("on", i), {xi + 10, b0, xi + 54, b1}, a.slot_on[i] ? "On" : "Off",
                   lit ? kGreen : kButtonFill, lit ? kLightGreen : kGreyText))
            pressed = Action::TOGGLE_LAYER;
        if (button(ui, Salt("solo", i), {xi + 60, b0, xi + 84, b1}, "S", a.slot_solo[i] ? kAccentYellow : kButtonFill,
                   a.slot_solo[i] ? kBlack : kLightText))
            pressed = Action::SOLO;
        if (button(ui, Salt("mute", i), {xi + 88, b0, xi + 112, b1}, "M", a.slot_muted[i] ? rgb(0xE64632) : kButtonFill,
                   a.slot_muted[i] ? kBlack : kLightText))
            pressed = Action::MUTE_SLOT;
        const bool room = on_count >= 2 && a.slot_on[i];
        if (room) {
            const Rect rb{xi + 116, b0, xi + 162, b1};
            const bool is_room = i == a.room_slot;
            const Sense rs = sense(Salt("room", i), rb);
            p->AddRectFilled(ImVec2(rb.left, rb.top), ImVec2(rb.right, rb.bottom),
                             face(is_room ? rgb(0x4696FF) : kButtonFill, rs.held, rs.hovered).packed(), 4.0f);
            text_at(ui, rb.cx(), bottom - 19, Align::Centre, "Room", Family::Proportional, 13,
                    is_room ? kBlack : kGreyText);
            tip_over(rb, is_room
                             ? "Room: the layers play in this slot's room (its Reverb and Space). Click another "
                               "slot's Room to use its room instead."
                             : "Room: click to play the layers in this slot's room (its Reverb and Space) instead.");
            if (rs.clicked) pressed = Action::ROOM_SLOT;
        }
        if (button(ui, Salt("settings", i), {xi + s - 82, b0, xi + s - 10, b1}, "Settings\xE2\x80\xA6", kButtonFill,
                   kLightText))
            pressed = Action::SLOT_SETTINGS;

        // The summary.
        const std::string summary = slot_summary(a.slot_on[i], a.mix[i]);
        const Rect sr{room ? xi + 168 : xi + 118, b0, xi + s - 88, b1};
        if (!summary.empty()) {
            float size = 10;
            for (float f : {12.5f, 12.0f, 11.5f, 11.0f, 10.5f})
                if (width(ui, summary, Family::Proportional, f) <= sr.width()) {
                    size = f;
                    break;
                }
            words_in(ui, sr, summary, Family::Proportional, size, heard ? kLightText : kGreyText);
            if (width(ui, summary, Family::Proportional, size) > sr.width()) {
                (void)sense(Salt("summary", i), sr);
                tip_over(sr, summary);
            }
        }

        const Sense c = sense(Salt("slot", i), card);
        if (c.clicked && !pressed)
            chosen = Action{Action::EDIT_SLOT, i};
        else if (pressed)
            chosen = Action{*pressed, i};
    }

    // The MIDI out card.
    std::optional<Action> out_action;
    if (!host) {
        const Rect card{x1 - 158, top, x1 - 8, bottom};
        const bool busy = file_view(a).has_value() || a.osc.has_value();
        const bool file_open = file_view(a).has_value();
        ImDrawList* p = ui.painter;
        p->AddRectFilled(ImVec2(card.left, card.top), ImVec2(card.right, card.bottom),
                         (pointer_over(card) ? kPanelHovered : kPanel).packed(), 5.0f);
        if (a.midi_out_on)
            p->AddRect(ImVec2(card.left, card.top), ImVec2(card.right, card.bottom), kAccentYellow.packed(), 5.0f, 0,
                       2.0f);
        else
            p->AddRect(ImVec2(card.left, card.top), ImVec2(card.right, card.bottom),
                       (busy ? kGreyText : rgb(0x343A46)).packed(), 5.0f, 0, 1.0f);
        text_at(ui, card.left + 12, cy, Align::Left, "MIDI out", Family::Strong, 13.5f,
                a.midi_out_on ? kAccentYellow
                : busy        ? kLightText
                              : kGreyText);
        std::string state;
        if (a.midi_out_on)
            state = file_open ? "On" : "On, live";
        else
            state = file_open ? "Off" : a.osc ? "Off, live" : "No file";
        text_at(ui, card.right - 10, cy, Align::Right, state, Family::Proportional, 12.5f,
                a.midi_out_on ? kLightGreen
                : busy        ? kLightText
                              : kGreyText);
        const bool port = chooser(ui, "midi out port", {card.left + 6, bottom - 28, card.right - 6, bottom - 7},
                                  a.midi_out_port.empty() ? std::string("None") : a.midi_out_port,
                                  a.midi_out_on ? kAccentYellow : kLightText);
        const Sense c = sense("midi out card", card);
        if (port)
            out_action = Action{Action::MIDI_OUT_PORT, a.slot};
        else if (c.clicked)
            out_action = Action{Action::MIDI_OUT, a.slot};
    }

    if (out_action)
        act(*out_action);
    else if (chosen)
        act(*chosen);
}

}  // namespace rhombel::live::gui
