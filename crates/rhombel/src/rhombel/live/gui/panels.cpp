// The slider panels: rows of label, bar, knob and value, the EQ bar graph, the bottom
// row's small slider, the settings switch and the sliders' one-line hints.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "rhombel/live/gui/base/drawn_text.hpp"
#include "rhombel/live/app/knob_text.hpp"
#include "rhombel/live/gui/gui.hpp"
#include "rhombel/live/gui/screen_parts.hpp"
#include "rhombel/live/label.hpp"
#include "rhombel_core/numtext.hpp"

namespace rhombel::live::gui {
namespace {

using rhombel_core::params::TABLE;

// Draws the settings panels and turns drags, clicks and wheel steps on them into parameter changes
// in the App. In a panel row or the EQ graph the input is applied first and the values are read
// afterwards, so a change shows in the same frame. Touching a control also selects it, through
// select_key, and the colours compare the current value with the loaded one. The small slider
// differs: it changes nothing itself and hands the new value back to its caller. The settings
// switch, the reverb type chooser and the Flat button send Actions through act.
constexpr Colour SELECTED_ROW = rgb(0x343842);
constexpr Colour TRACK = rgb(0x343A46);
// Used where a value differs from the loaded one by more than 1e-9, a margin that ignores rounding
// in the arithmetic.
constexpr Colour CHANGED = rgb(0xC85AD2);
constexpr Colour EQ_BAR = rgb(0x5AAAE6);

// The hints as the program holds them: one JSON object, a note first.
constexpr const char* HINTS = R"({
  "_about": "One line for each slider, shown under the panels while it is selected.",
  "drum_hardness": "How hard the sticks and the beater are: harder gives a sharper, brighter attack, softer a rounder one.",
  "drum_tuning": "Every drum's pitch, as a drummer tightens or loosens the heads, in semitones. Up: smaller, snappier, higher. Down: bigger, fatter, deeper. Most kits sit within a few steps of 0.",
  "drum_ring": "How long the drums ring: lower is damped and tight, higher open and ringing.",
  "kick_tuning": "The kick's pitch, on top of Tuning. Up: a tighter, punchier knock with less boom (jazz, pop). Down: a deeper, rounder boom (rock, ballads).",
  "snare_tuning": "The snare's pitch, on top of Tuning. Up: a higher, crisper crack that cuts through (funk, jazz, pop). Down: a fatter, darker thud ('70s rock, ballads).",
  "toms_tuning": "The three toms' pitch together, on top of Tuning. Up: higher, singing toms (jazz, pop). Down: deep, heavy toms for big rock fills.",
  "kick_ring": "How long the kick rings, on top of Ring: lower is damped, as with a blanket inside, higher open.",
  "snare_ring": "How long the snare rings, on top of Ring: lower is damped and dry, higher open.",
  "toms_ring": "How long the toms ring, on top of Ring: lower is damped and dead, higher open and singing.",
  "hihat_ring": "How long the hi-hat rings, on top of Ring: lower is tight, higher washy.",
  "cymbals_ring": "How long the ride and the crash ring, on top of Ring: lower is short and dry, higher long.",
  "kick_muffle": "How muffled the kick is, as a pillow inside damps it: its overtones die sooner, its low thump stays.",
  "snare_muffle": "How muffled the snare is, as a towel or a hand on the head damps it: drier and fatter.",
  "toms_muffle": "How muffled the toms are, as a towel on the heads damps them: the dead, thuddy toms of the '70s.",
  "kick_beater": "The kick's beater, from felt to hard plastic or wood: harder gives a shorter, clickier kick that cuts through, as in metal.",
  "kick_size": "The kick's size in inches: smaller sounds higher and tighter, as a jazz kick, bigger deeper.",
  "toms_size": "The toms' size, as the middle tom's in inches, the other two with it: smaller sounds higher, as a jazz kit's.",
  "drum_glide": "How far a drum's pitch drops after a hard hit, as its head settles. Soft hits drop far less.",
  "snare_wires": "The buzz of the snare's wires: 0 takes them off the drum.",
  "hit_variation": "How much each hit differs from the last: 0 is a machine, 1 as much as a real drummer's repeated hits. The timing is never changed.",
  "kick_level": "The kick's level in the mix, in dB.",
  "snare_level": "The snare's level in the mix, in dB.",
  "hihat_level": "The hi-hat's level in the mix, in dB.",
  "toms_level": "The toms' level in the mix, in dB.",
  "cymbals_level": "The ride's and the crash's level in the mix, in dB.",
  "reverb_amount": "How much reverb is added. The dry sound always stays at full level.",
  "reverb_decay": "How long the reverb's tail lasts, in seconds.",
  "reverb_size": "The size of the space, from a small room (0) to a large hall (1).",
  "reverb_predelay": "The gap before the reverb starts, in milliseconds. More keeps the instrument clear in front of it.",
  "reverb_brightness": "The reverb's color, from dark (0) to bright (1).",
  "gain": "The output level, in dB.",
  "eq_63": "Equalizer: the weight of the deep bass, below about 90 Hz. 0 leaves it untouched.",
  "eq_125": "Equalizer, around 125 Hz: the body of the low notes.",
  "eq_250": "Equalizer, around 250 Hz: warmth, or mud.",
  "eq_500": "Equalizer, around 500 Hz: fullness in the middle, or boxiness.",
  "eq_1k": "Equalizer, around 1 kHz: presence in the middle.",
  "eq_2k": "Equalizer, around 2 kHz: the bite of the pluck.",
  "eq_4k": "Equalizer, around 4 kHz: clarity and edge.",
  "eq_8k": "Equalizer: air and sparkle, above about 6 kHz.",
  "dynamic_range": "The range of loudness from the softest pluck to the hardest, in dB."
})";

// Parsed once, on the first call, and then shared. The parser runs without exceptions: malformed
// text gives a value that is not an object, the map stays empty and hint_of falls back to the
// table. The transparent comparison lets hint_of search by string_view without building a string.
const std::map<std::string, std::string, std::less<>>& hints() {
    static std::once_flag once;
    static std::map<std::string, std::string, std::less<>> map;
    std::call_once(once, [] {
        const nlohmann::json j = nlohmann::json::parse(HINTS, nullptr, false);
        if (!j.is_object()) return;
        // A leading underscore marks a note to the reader, as "_about" does, and not a slider's
        // key.
        for (const auto& [k, v] : j.items())
            if (!k.starts_with("_") && v.is_string()) map.emplace(k, v.get<std::string>());
    });
    return map;
}

// Where v lies between lo and hi, as 0 to 1: 5 in a range of 0 to 20 gives 0.25. Values outside
// stick to the nearer end, which lets a drag run past a bar. lo and hi must differ, as their
// difference is the divisor.
double fraction(double v, double lo, double hi) { return std::clamp((v - lo) / (hi - lo), 0.0, 1.0); }

// The App keeps the selection as an index into the sliders visible in the current layout, so the
// key is looked up in that list. A key that the layout hides leaves the selection as it was.
void select_key(App& a, std::string_view key) {
    const auto keys = App::visible(a.sliders);
    if (const auto at = std::find(keys.begin(), keys.end(), key); at != keys.end())
        a.selected_slider = static_cast<std::size_t>(at - keys.begin());
}

// The band's frequency as text: "eq_500" gives "500 Hz" and "eq_2k" gives "2 kHz". The
// whole-number division is exact because the entries from 1000 up are full thousands. An unknown
// key gives an empty string.
std::string band_frequency(std::string_view key) {
    static constexpr std::pair<std::string_view, int> BANDS[] = {{"eq_63", 63},   {"eq_125", 125}, {"eq_250", 250},
                                                                 {"eq_500", 500}, {"eq_1k", 1000}, {"eq_2k", 2000},
                                                                 {"eq_4k", 4000}, {"eq_8k", 8000}};
    for (const auto& [k, hz] : BANDS)
        if (k == key) return hz < 1000 ? fmt::format("{} Hz", hz) : fmt::format("{} kHz", hz / 1000);
    return {};
}

}  // namespace

// The JSON text wins; a slider without a line there gets the help text of its row in the parameter
// table, and an unknown key gets an empty string.
std::string hint_of(std::string_view key) {
    const auto& map = hints();
    if (const auto it = map.find(key); it != map.end()) return it->second;
    if (const auto row = Params::index(key)) return std::string(TABLE[*row].help);
    return {};
}

// The title also chooses the behaviour: "EQ" hands the area to eq_graph, and "Reverb & output"
// adds a type chooser below its rows. Changing either title in the caller means changing it here
// too.
void Gui::panel(Ui& ui, Rect r, std::string_view title, const Colour* accent, std::span<const std::string_view> keys) {
    App& a = *app_;
    gui::frame(ui, r, title, accent);
    if (title == "EQ") {
        eq_graph(ui, r, keys);
        return;
    }
    const float l = r.left + 6, rr = r.right - 6;
    // The drawn bar runs from bl to br, while the area that senses the mouse reaches 6 further at
    // both ends, so the minimum and maximum are easy to hit; fraction clamps the overshoot.
    const float bl = l + 126, br = rr - 86;
    const bool enabled = area_enabled();
    const auto selected = a.selected();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string_view key = keys[i];
        const float top = r.top + 24 + 18 * static_cast<float>(i), bottom = top + 18, yc = (top + bottom) / 2;
        // A row that would cross the panel's lower edge is neither drawn nor sensed. A panel 100
        // high has rows ending at 42, 60, 78 and 96, so it shows four.
        if (bottom > r.bottom) continue;
        const auto row = Params::index(key);
        if (!row) continue;
        const auto& spec = TABLE[*row];
        const Rect row_rect{l, top, rr, bottom};
        const Sense bar = sense(Salt(key, 1), {l + 120, top, rr - 80, bottom});
        const Sense whole = sense(Salt(std::string("knob") + std::string(key), 0), row_rect);
        // Selection comes before the wheel step below, because nudge and adjust are given no key.
        if (whole.clicked || released_over(row_rect) || bar.held ||
            (enabled && wheel_steps != 0 && pointer_over(row_rect)))
            select_key(a, key);
        // A held bar sets its value only in frames where the pointer was pressed or moved, so a
        // button held still does not set it over and over. In a range of -12 to 12, a pointer a
        // quarter of the way along gives -6.
        if (bar.held && pointer_active && ImGui::IsMousePosValid())
            a.set_knob_to(key, spec.min + (spec.max - spec.min) * fraction(pointer_x(), bl, br), false);
        if (enabled && wheel_steps != 0 && pointer_over(row_rect)) {
            const int n = std::abs(wheel_steps);
            const double sign = wheel_steps > 0 ? 1.0 : -1.0;
            // Each wheel step is applied on its own: three steps up call adjust(0.02) three times,
            // or nudge(1) three times in fine mode or with the modifier held.
            for (int k = 0; k < n; ++k) {
                if (a.fine || modifier_held())
                    a.nudge(sign);
                else
                    a.adjust(sign * 0.02);
            }
        }
        // Read after the input above, so the knob is drawn at the value just set.
        const double v = a.params.get(key), p = a.loaded.get(key);
        const bool changed = std::abs(v - p) > 1e-9;
        const bool is_selected = selected && *selected == key;
        ImDrawList* d = ui.painter;
        if (is_selected) d->AddRectFilled(ImVec2(l, top), ImVec2(rr, bottom), SELECTED_ROW.packed(), 3.0f);
        // Cuts a long label off before the bar begins. The clip must be popped before the bar is
        // drawn, or the bar would be cut away too.
        d->PushClipRect(ImVec2(l + 4, top), ImVec2(l + 118, bottom), true);
        text_at(ui, l + 4, yc, Align::Left, label(key), is_selected ? Family::Strong : Family::Proportional, 12.5f,
                is_selected ? ACCENT_YELLOW : LIGHT_TEXT);
        d->PopClipRect();
        d->AddLine(ImVec2(bl, yc), ImVec2(br, yc), TRACK.packed(), 2.0f);
        const auto xv = static_cast<float>(bl + fraction(v, spec.min, spec.max) * (br - bl));
        const Colour fill = changed ? CHANGED : BLUE_FILL;
        d->AddRectFilled(ImVec2(bl, yc - 2), ImVec2(xv, yc + 2), fill.packed(), 2.0f);
        // A changed row also gets a thin upright mark at the loaded value, showing how far the
        // knob has moved from it.
        if (changed) {
            const auto xp = static_cast<float>(bl + fraction(p, spec.min, spec.max) * (br - bl));
            d->AddLine(ImVec2(xp, yc - 5), ImVec2(xp, yc + 5), GREY_TEXT.packed(), 1.0f);
        }
        d->AddCircleFilled(ImVec2(xv, yc), 4.5f, (bar.hovered || bar.held ? WHITE : raised(fill, 40)).packed(), 16);
        text_at(ui, rr - 28, yc, Align::Right, fmt_knob(v, spec.min, spec.max),
                is_selected ? Family::Strong : Family::Monospace, is_selected ? 12.5f : 12.0f, LIGHT_TEXT);
    }
    // The chooser takes the line after the last row, is at most 150 wide, and reads "custom" when
    // the App reports no reverb type.
    if (title == "Reverb & output") {
        const float yn = r.top + 24 + 18 * static_cast<float>(keys.size());
        text_at(ui, l + 4, yn + 12, Align::Left, "Type", Family::Proportional, 12.5f, GREY_TEXT);
        if (chooser(ui, "reverb type", {l + 124, yn + 3, l + 124 + std::min(rr - l - 130, 150.0f), yn + 23},
                    a.reverb_type().value_or("custom"), LIGHT_TEXT))
            act(Action{Action::REVERB_TYPES});
    }
}

// One equal column per key, with +12 dB at the top edge, 0 in the middle and -12 at the bottom.
// There must be at least one key, since the column width is divided by their number.
void Gui::eq_graph(Ui& ui, Rect r, std::span<const std::string_view> keys) {
    App& a = *app_;
    const float gx0 = r.left + 34, gy0 = r.top + 28, gx1 = r.right - 14, gy1 = r.bottom - 50;
    const auto n = static_cast<float>(keys.size());
    const float c = (gx1 - gx0) / n;
    const float y0db = (gy0 + gy1) / 2, h = (gy1 - gy0) / 2;
    const Rect graph{gx0, gy0, gx1, gy1};
    const Sense g = sense("eq graph", graph);
    // The clamp keeps a drag that leaves the graph on the first or last column, and the right edge
    // from giving an index one too many. With columns 40 wide, 95 from the left edge is column 2.
    auto column_at = [&](float x) {
        return static_cast<std::size_t>(std::clamp(std::floor((x - gx0) / c), 0.0f, n - 1));
    };
    // One drag makes one undo entry, however many bars it crosses. The entry is pushed before the
    // drag's first change, so it holds the values from before it, and letting go readies the flag
    // for the next drag.
    if (!g.held) eq_drag_undo = false;
    if (g.held && pointer_active && ImGui::IsMousePosValid()) {
        if (!eq_drag_undo) {
            a.push_undo();
            eq_drag_undo = true;
        }
        const std::string_view key = keys[column_at(pointer_x())];
        select_key(a, key);
        // Screen y grows downwards, so the pointer is subtracted from the middle line. A pointer
        // halfway between the middle and the top gives 0.5, which is +6 dB; beyond the edges the
        // value stays at 12 or -12.
        a.set_knob_to(key, std::clamp((y0db - pointer_y()) / h, -1.0f, 1.0f) * 12.0, false);
    }
    if (pointer_over(graph) && wheel_steps != 0) {
        const std::string_view key = keys[column_at(pointer_x())];
        select_key(a, key);
        const bool fine = a.fine || modifier_held();
        // All the frame's wheel steps are applied at once: two steps up add 1 dB, or 0.2 dB in
        // fine mode.
        a.set_knob_to(key, a.params.get(key) + wheel_steps * (fine ? 0.1 : 0.5), fine);
    }
    ImDrawList* d = ui.painter;
    const std::pair<float, int> lines[] = {
        {gy0, 12}, {(gy0 + y0db) / 2, 6}, {y0db, 0}, {(y0db + gy1) / 2, -6}, {gy1, -12}};
    for (const auto& [y, db] : lines) {
        const Colour col = db == 0 ? GREY_TEXT : std::abs(db) == 12 ? TRACK : BAR_FILL;
        d->AddLine(ImVec2(gx0, y), ImVec2(gx1, y), col.packed(), 1.0f);
        text_at(ui, gx0 - 6, y, Align::Right, fmt::format("{:+}", db), Family::Monospace, 10, GREY_TEXT);
    }
    const auto selected = a.selected();
    bool any_selected = false, any_off_zero = false;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string_view key = keys[i];
        const double v = a.params.get(key);
        const bool is_selected = selected && *selected == key;
        any_selected = any_selected || is_selected;
        any_off_zero = any_off_zero || std::abs(v) > 1e-9;
        // The inverse of the drag's mapping, so the bar's end meets the pointer; both must use the
        // same 12 dB span.
        const auto yv = static_cast<float>(y0db - (v / 12) * h);
        const float left = gx0 + static_cast<float>(i) * c + 4, right = gx0 + static_cast<float>(i + 1) * c - 4;
        // The selected colour wins over the changed one, so a selected bar does not show by colour
        // that it was altered.
        const Colour col = is_selected ? ACCENT_YELLOW : std::abs(v - a.loaded.get(key)) > 1e-9 ? CHANGED : EQ_BAR;
        // The smaller y goes first, as a cut hangs below the middle line while a boost stands
        // above it. The extra pixel on both sides keeps a bar at 0 dB visible as a thin strip.
        d->AddRectFilled(ImVec2(left, std::min(yv, y0db) - 1), ImVec2(right, std::max(yv, y0db) + 1), col.packed(),
                         2.0f);
        // Drops the "eq_" prefix, so "eq_63" reads "63". A key shorter than three characters would
        // make substr throw.
        text_at(ui, (left + right) / 2, gy1 + 12, Align::Centre, key.substr(3),
                is_selected ? Family::Strong : Family::Proportional, 12, is_selected ? ACCENT_YELLOW : LIGHT_TEXT);
    }
    // any_selected implies that a selection exists and is one of these bands, which is what makes
    // reading *selected valid here.
    if (any_selected) {
        text_at(ui, r.left + 12, r.bottom - 16, Align::Left,
                fmt::format("{}  {} dB", band_frequency(*selected),
                            rhombel_core::numtext::fixed(a.params.get(*selected), 1, true)),
                Family::Proportional, 12.5f, LIGHT_TEXT);
    } else {
        const Rect info = text_at(ui, r.left + 12, r.bottom - 16, Align::Left,
                                  "Drag the bars \xC2\xB7 wheel: \xC2\xBD dB", Family::Proportional, 12.5f, GREY_TEXT);
        tip_over(ui, info,
                 "Drag the bars to set them. The wheel moves the bar under the mouse half a dB; with Shift, 0.1 dB.");
    }
    // The text turns grey when every band is at 0, but a click still sends the action.
    if (button(ui, "flat", {r.right - 62, r.bottom - 26, r.right - 10, r.bottom - 6}, "Flat", BUTTON_FILL,
               any_off_zero ? LIGHT_TEXT : GREY_TEXT))
        act(Action{Action::FLAT_EQ});
}

// Returns true with the value under the pointer when the user sets it, else false with a 0 that
// carries no meaning. The value drawn is the one passed in, so the caller must store the result
// and pass it back for the knob to move.
std::pair<bool, double> small_slider(Ui& ui, std::string_view id, Rect r, std::string_view text, double value,
                                     double minimum, double maximum, std::string_view value_text, bool enabled) {
    const Colour colour = enabled ? LIGHT_TEXT : GREY_TEXT;
    const float yc = r.cy(), bl = r.left + 58, br = r.right - 34;
    text_at(ui, r.left, yc, Align::Left, text, Family::Proportional, 12.5f, colour);
    const Rect area{r.left + 52, r.top, r.right - 28, r.bottom};
    const Sense s = sense(id, area, enabled);
    ui.painter->AddLine(ImVec2(bl, yc), ImVec2(br, yc), TRACK.packed(), 2.0f);
    // A disabled slider keeps its track and grey texts but shows no fill or knob.
    if (enabled) {
        const auto xv = static_cast<float>(bl + fraction(value, minimum, maximum) * (br - bl));
        ui.painter->AddRectFilled(ImVec2(bl, yc - 2), ImVec2(xv, yc + 2), BLUE_FILL.packed(), 2.0f);
        ui.painter->AddCircleFilled(ImVec2(xv, yc), 4.5f, (s.hovered || s.held ? WHITE : rgb(0x62BEFF)).packed(), 16);
    }
    text_at(ui, r.right, yc, Align::Right, value_text, Family::Monospace, 12, colour);
    // The value is reported while held, on a click, and when the button is released over the
    // slider. A pointer halfway along a range of 1 to 5 gives 3.
    if (enabled && (s.held || s.clicked || (s.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Left))) &&
        ImGui::IsMousePosValid())
        return {true, minimum + (maximum - minimum) * fraction(pointer_x(), bl, br)};
    return {false, 0};
}

// The App counts the layouts from 1 in the order of LABELS: 1 is Hidden, 2 is Mix & touch and 3 is
// All, hence the k + 1 below.
void Gui::sliders_switch(Ui& ui, Rect r) {
    App& a = *app_;
    const float cy = r.cy();
    const float e = text_at(ui, r.left, cy, Align::Left, "Settings", Family::Proportional, 12.5f, GREY_TEXT).right + 8;
    static constexpr const char* LABELS[] = {"Hidden", "Mix & touch", "All"};
    static constexpr const char* TIPS[] = {
        "Hidden: the top bar, the slots, the lists and the keyboard, no settings panels (F2 steps through)",
        ("Mix & touch: the bottom row too: reverb and output, your keyboard's velocity curve, EQ and touch (F2 steps "
         "through)"),
        "All: every setting, with the drums' row (F2 steps through)"};
    float widths[3];
    float total = 0;
    // Measured in the strong face for all three, whichever is current, so the segments keep their
    // widths when the choice moves.
    for (int k = 0; k < 3; ++k) total += widths[k] = width(ui, LABELS[k], Family::Strong, 13) + 18;
    // Room left over is shared equally: 60 spare makes each segment 20 wider. In a row that is too
    // narrow the share is 0 and the segments keep their text widths.
    const float spare = std::max(0.0f, r.right - e - total) / 3;
    float x = e;
    std::optional<std::size_t> chosen;
    for (std::size_t k = 0; k < 3; ++k) {
        const Rect seg{x, r.top, x + widths[k] + spare - 2, r.bottom};
        const Sense s = sense(Salt("sliders", k), seg);
        const bool current = a.sliders == k + 1;
        ui.painter->AddRectFilled(ImVec2(seg.left, seg.top), ImVec2(seg.right, seg.bottom),
                                  (current     ? rgb(0x465470)
                                   : s.hovered ? rgb(0x485266)
                                               : BUTTON_FILL)
                                      .packed(),
                                  4.0f);
        mark_control(ui.painter, LABELS[k], seg);
        {
            const LabelScope own;
            text_at(ui, seg.cx(), seg.cy() - 1, Align::Centre, LABELS[k],
                    current ? Family::Strong : Family::Proportional, 13, current ? LIGHT_TEXT : GREY_TEXT);
        }
        tip_over(ui, seg, TIPS[k]);
        // The current layout is left out, so pressing it again sends no action.
        if ((s.clicked || released_over(seg)) && !current) chosen = k + 1;
        x = seg.right + 2;
    }
    // Sent after the loop, so all three segments are drawn from the same a.sliders value.
    if (chosen) act(Action{Action::SET_SLIDERS, *chosen});
}

}  // namespace rhombel::live::gui
