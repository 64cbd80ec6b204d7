// The slot strip: a card for each of the four layer slots and, in the desktop program,
// the MIDI out card.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "rhombel/live/gui/base/drawn_text.hpp"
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

namespace {

// Where a slot card's parts sit, from the card's rectangle and the strip's title line.
struct CardLayout {
    Rect card;
    float cy = 0;           // the title line's centre
    Rect name;              // the preset's name
    ImVec2 light;           // the activity light's centre
    float buttons_top = 0;  // the row of buttons at the card's foot
    float buttons_bottom = 0;
    Rect on, solo, mute, room, settings;
    // The summary beside the buttons: after Room when the card shows it.
    [[nodiscard]] Rect summary(bool with_room) const {
        return {with_room ? card.left + 168 : card.left + 118, buttons_top, card.right - 88, buttons_bottom};
    }
};

// The strip's layout: four slot cards across, and in the desktop program the MIDI out
// card at the right (a plug-in has none, and its strip sits higher, under a shorter top).
struct StripLayout {
    float top = 0, bottom = 0, cy = 0;
    float left = 0, right = 0;
    float card_width = 0;
    bool host = false;

    StripLayout(Rect r, bool in_host) : left(r.left), right(r.right), host(in_host) {
        const float h = host ? 54 : 0;
        top = r.top + 176 - h;
        bottom = r.top + 238 - h;
        const float usable = (right - 8) - (left + 8);
        card_width = (usable - (host ? -8.0f : 150.0f) - 32) / 4;
        cy = top + 17;
    }
    [[nodiscard]] CardLayout card(std::size_t i) const {
        const float s = card_width;
        const float xi = left + 8 + static_cast<float>(i) * (s + 8);
        CardLayout c;
        c.card = {xi, top, xi + s, bottom};
        c.cy = cy;
        c.name = {xi + 34, top + 6, xi + s - 78, top + 28};
        c.light = ImVec2(xi + s - 15, cy);
        c.buttons_top = bottom - 28;
        c.buttons_bottom = bottom - 8;
        const float b0 = c.buttons_top, b1 = c.buttons_bottom;
        c.on = {xi + 10, b0, xi + 54, b1};
        c.solo = {xi + 60, b0, xi + 84, b1};
        c.mute = {xi + 88, b0, xi + 112, b1};
        c.room = {xi + 116, b0, xi + 162, b1};
        c.settings = {xi + s - 82, b0, xi + s - 10, b1};
        return c;
    }
    [[nodiscard]] Rect out_card() const { return {right - 158, top, right - 8, bottom}; }
};

// A card's panel and border: the edited one in yellow, a lit one in grey.
void card_frame(Ui& ui, Rect card, bool marked, bool lit) {
    ImDrawList* p = ui.painter;
    p->AddRectFilled(ImVec2(card.left, card.top), ImVec2(card.right, card.bottom),
                     (pointer_over(card) ? PANEL_HOVERED : PANEL).packed(), 5.0f);
    if (marked)
        p->AddRect(ImVec2(card.left, card.top), ImVec2(card.right, card.bottom), ACCENT_YELLOW.packed(), 5.0f, 0, 2.0f);
    else
        p->AddRect(ImVec2(card.left, card.top), ImVec2(card.right, card.bottom),
                   (lit ? GREY_TEXT : rgb(0x343A46)).packed(), 5.0f, 0, 1.0f);
}

// The activity light at `lc`, glowing with l (0..1).
void activity_light(Ui& ui, ImVec2 lc, float l) {
    ImDrawList* p = ui.painter;
    if (l > 0) {
        p->AddCircleFilled(lc, 11, with_alpha(LIGHT_GREEN, alpha(25.5, l)).packed(), 24);
        p->AddCircleFilled(lc, 8.5f, with_alpha(LIGHT_GREEN, alpha(51, l)).packed(), 24);
        p->AddCircleFilled(lc, 6.5f, with_alpha(LIGHT_GREEN, alpha(89.25, l)).packed(), 24);
    }
    p->AddCircleFilled(
        lc, 4.5f, Colour{light_channel(22, 98, l), light_channel(52, 203, l), light_channel(32, 108, l), 255}.packed(),
        20);
    if (l > 0) {
        p->AddCircle(lc, 4.5f, with_alpha(LIGHT_GREEN, alpha(255, l)).packed(), 20, 1.0f);
        p->AddCircleFilled(ImVec2(lc.x - 1.3f, lc.y - 1.3f), 1.4f, with_alpha(rgb(0xEBFFEB), alpha(255, l)).packed(),
                           12);
    } else {
        p->AddCircle(lc, 4.5f, rgb(0x343A46).packed(), 20, 1.0f);
    }
}

// The summary of a slot's settings, in the largest size that fits, with the whole text as
// a tip when even the smallest does not.
void card_summary(Ui& ui, std::size_t i, Rect sr, const std::string& summary, bool heard) {
    if (summary.empty()) return;
    float size = 10;
    for (float f : {12.5f, 12.0f, 11.5f, 11.0f, 10.5f})
        if (width(ui, summary, Family::Proportional, f) <= sr.width()) {
            size = f;
            break;
        }
    words_in(ui, sr, summary, Family::Proportional, size, heard ? LIGHT_TEXT : GREY_TEXT);
    if (width(ui, summary, Family::Proportional, size) > sr.width()) {
        (void)sense(Salt("summary", i), sr);
        tip_over(ui, sr, summary);
    }
}

// The Room button of a slot when two or more are on: pressed, the layers play in its room.
bool room_button(Ui& ui, std::size_t i, const CardLayout& c, bool is_room) {
    const Rect rb = c.room;
    const Sense rs = sense(Salt("room", i), rb);
    ui.painter->AddRectFilled(ImVec2(rb.left, rb.top), ImVec2(rb.right, rb.bottom),
                              face(is_room ? rgb(0x4696FF) : BUTTON_FILL, rs.held, rs.hovered).packed(), 4.0f);
    mark_control(ui.painter, "Room", rb);
    {
        const LabelScope own;
        text_at(ui, rb.cx(), c.card.bottom - 19, Align::Centre, "Room", Family::Proportional, 13,
                is_room ? BLACK : GREY_TEXT);
    }
    tip_over(ui, rb,
             is_room ? "Room: the layers play in this slot's room (its Reverb and Space). Click another "
                       "slot's Room to use its room instead."
                     : "Room: click to play the layers in this slot's room (its Reverb and Space) instead.");
    return rs.clicked;
}

// One slot's card; the action its buttons or a click on the card ask for.
std::optional<Action> slot_card(Ui& ui, const App& a, const CardLayout& c, std::size_t i, std::uint64_t now,
                                std::size_t on_count) {
    const float xi = c.card.left, s = c.card.width();
    const bool lit = a.slot_on[i] && !a.midi_out_on;
    const bool edited = i == a.slot && !a.midi_out_on;
    const bool heard = strip_heard(a, i);
    // The card senses clicks after its buttons, which take the pointer first.
    card_frame(ui, c.card, edited, lit);
    const Colour colour = edited ? ACCENT_YELLOW : lit ? LIGHT_TEXT : GREY_TEXT;
    text_at(ui, xi + 12, c.cy, Align::Left, letter(i), Family::Strong, 18, colour);
    if (edited) text_at(ui, xi + s - 28, c.cy, Align::Right, "editing", Family::Proportional, 12, ACCENT_YELLOW);
    const bool mine = i == a.slot;
    const Params& now_set = mine ? a.params : a.slots[i].params;
    const Params& loaded_set = mine ? a.loaded : a.slots[i].loaded;
    const std::string& name = mine ? a.preset_name : a.slots[i].preset_name;
    fitted_words(ui, c.name, name + (differs(now_set, loaded_set) ? " *" : ""), Family::Proportional, 13.5f, colour);
    activity_light(ui, c.light, std::clamp(a.slot_light(i, now), 0.0f, 1.0f));

    std::optional<std::uint8_t> pressed;
    if (button(ui, Salt("on", i), c.on, a.slot_on[i] ? "On" : "Off", lit ? GREEN : BUTTON_FILL,
               lit ? LIGHT_GREEN : GREY_TEXT))
        pressed = Action::TOGGLE_LAYER;
    if (button(ui, Salt("solo", i), c.solo, "S", a.slot_solo[i] ? ACCENT_YELLOW : BUTTON_FILL,
               a.slot_solo[i] ? BLACK : LIGHT_TEXT))
        pressed = Action::SOLO;
    if (button(ui, Salt("mute", i), c.mute, "M", a.slot_muted[i] ? rgb(0xE64632) : BUTTON_FILL,
               a.slot_muted[i] ? BLACK : LIGHT_TEXT))
        pressed = Action::MUTE_SLOT;
    const bool room = on_count >= 2 && a.slot_on[i];
    if (room && room_button(ui, i, c, i == a.room_slot)) pressed = Action::ROOM_SLOT;
    if (button(ui, Salt("settings", i), c.settings, "Settings\xE2\x80\xA6", BUTTON_FILL, LIGHT_TEXT))
        pressed = Action::SLOT_SETTINGS;
    card_summary(ui, i, c.summary(room), slot_summary(a.slot_on[i], a.mix[i]), heard);

    const Sense clicked = sense(Salt("slot", i), c.card);
    if (pressed) return Action{*pressed, i};
    if (clicked.clicked) return Action{Action::EDIT_SLOT, i};
    return std::nullopt;
}

// The MIDI out card: whether the song goes out to a port instead of being heard, and the port.
std::optional<Action> midi_out_card(Ui& ui, const App& a, const StripLayout& strip) {
    const Rect card = strip.out_card();
    const float cy = strip.cy, bottom = strip.bottom;
    const bool busy = file_view(a).has_value() || a.osc.has_value();
    const bool file_open = file_view(a).has_value();
    card_frame(ui, card, a.midi_out_on, busy);
    const Colour title = a.midi_out_on ? ACCENT_YELLOW : busy ? LIGHT_TEXT : GREY_TEXT;
    text_at(ui, card.left + 12, cy, Align::Left, "MIDI out", Family::Strong, 13.5f, title);
    std::string state;
    if (a.midi_out_on)
        state = file_open ? "On" : "On, live";
    else
        state = file_open ? "Off" : a.osc ? "Off, live" : "No file";
    text_at(ui, card.right - 10, cy, Align::Right, state, Family::Proportional, 12.5f,
            a.midi_out_on ? LIGHT_GREEN
            : busy        ? LIGHT_TEXT
                          : GREY_TEXT);
    const bool port = chooser(ui, "midi out port", {card.left + 6, bottom - 28, card.right - 6, bottom - 7},
                              a.midi_out_port.empty() ? std::string("None") : a.midi_out_port,
                              a.midi_out_on ? ACCENT_YELLOW : LIGHT_TEXT);
    const Sense c = sense("midi out card", card);
    if (port) return Action{Action::MIDI_OUT_PORT, a.slot};
    if (c.clicked) return Action{Action::MIDI_OUT, a.slot};
    return std::nullopt;
}

}  // namespace

void Gui::slot_strip(Ui& ui, Rect r) {
    const App& a = *app_;
    const StripLayout strip(r, a.output_mode == player::HOST);
    const std::uint64_t now = a.player && a.player->clock ? a.player->clock->now() : 0;
    std::size_t on_count = 0;
    for (bool on : a.slot_on) on_count += on ? 1 : 0;

    std::optional<Action> chosen;
    for (std::size_t i = 0; i < SLOT_COUNT; ++i)
        if (auto picked = slot_card(ui, a, strip.card(i), i, now, on_count)) chosen = picked;
    std::optional<Action> out_action;
    if (!strip.host) out_action = midi_out_card(ui, a, strip);

    if (out_action)
        act(*out_action);
    else if (chosen)
        act(*chosen);
}

}  // namespace rhombel::live::gui
