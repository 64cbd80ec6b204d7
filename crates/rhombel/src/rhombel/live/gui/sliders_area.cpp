// The lower half of the main screen: the Space chooser and the slider panels by the
// sliders setting, the kit picture (or the preset's title) in the space left, the hint
// line, the key-take row with the status message, and the keyboard's place.
#include <GL/gl.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <span>

#include <fmt/format.h>

#include "rhombel/live/gui/base/drawn_text.hpp"
#include "rhombel/live/gui/gui.hpp"
#include "rhombel/live/gui/screen_parts.hpp"
#include "rhombel/live/label.hpp"
#include "rhombel/live/panels.hpp"
#include "rhombel/presets/built_in.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel/sys/linux/decoded_picture.hpp"
#include "rhombel_core/numtext.hpp"

namespace rhombel::live::gui::embedded {
// The picture's bytes are linked into the program. The array is declared without a bound, so its
// length has to come from kit_picture_size.
extern const unsigned char kit_picture[];
extern const std::size_t kit_picture_size;
}  // namespace rhombel::live::gui::embedded

namespace rhombel::live::gui {
namespace {

constexpr Colour SPACE_BLUE = rgb(0x4696FF);
constexpr Colour DRUMS_ORANGE = rgb(0xFF9614);

// Draws a badge 62 by 20 with its top left corner at (x, y) and the word centred in it. Callers
// place it at x0 + 8, so it ends at x0 + 70, just short of the chooser at x0 + 76.
void tag(Ui& ui, float x, float y, Colour fill, std::string_view word) {
    ui.painter->AddRectFilled(ImVec2(x, y), ImVec2(x + 62, y + 20), fill.packed(), 4.0f);
    mark_control(ui.painter, word, {x, y, x + 62, y + 20});
    const LabelScope own;
    text_at(ui, x + 31, y + 10, Align::Centre, word, Family::Strong, 13, BLACK);
}

// A number of the hint line: whole from 100 up (or from 10 up when whole), one
// decimal from 10 up, else two.
std::string hint_number(double n) {
    const double a = std::abs(n);
    // The sign plays no part in the choice, so -12.5 is treated as 12.5 is. 440 prints as "440"
    // and 12 as "12", 12.5 gets one decimal and 3 gets two.
    if (a >= 100 || (n == std::trunc(n) && a >= 10)) return fmt::format("{}", n);
    if (a >= 10) return rhombel_core::numtext::fixed(n, 1);
    return rhombel_core::numtext::fixed(n, 2);
}

}  // namespace

// Decodes the embedded PNG and shrinks it by a whole factor, averaging blocks of k by k pixels,
// until neither side exceeds the limit. A result with width 0 means there is no picture, which
// Gui::picture tests before it makes a texture.
KitPicture kit_picture(int largest_side) {
    KitPicture out;
    const std::span<const std::uint8_t> bytes(embedded::kit_picture, embedded::kit_picture_size);
    auto decoded = sys::linux::decode_picture(bytes, sys::linux::PictureKind::Png, {}, sys::linux::Alpha::Straight);
    if (!decoded || decoded->width == 0 || decoded->height == 0) return out;
    const std::uint32_t w = decoded->width, h = decoded->height;
    // The caller's limit stays 0 if GL gives no answer. The floor of 256 keeps the division below
    // from dividing by zero.
    const int m = std::max(largest_side, 256);
    // Division rounded up: with a limit of 4096, a longer side of 4096 gives k = 1 and one of 5000
    // gives k = 2, so 2500 pixels remain.
    const auto k = std::max<std::uint32_t>(1, (std::max(w, h) + static_cast<std::uint32_t>(m) - 1) / m);
    // Rounding down drops the odd columns and rows at the right and bottom, so no block reads past
    // the source: 5001 wide with k = 2 gives 2500, and the last column is not used.
    out.width = static_cast<int>(w / k);
    out.height = static_cast<int>(h / k);
    out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            for (int c = 0; c < 4; ++c) {
                // The sum reaches at most 255 * k * k, which fits in 32 bits for k up to 4104.
                std::uint32_t sum = 0;
                for (std::uint32_t dy = 0; dy < k; ++dy)
                    for (std::uint32_t dx = 0; dx < k; ++dx)
                        sum += decoded->rgba[((y * k + dy) * w + (x * k + dx)) * 4 + c];
                // The mean is rounded down. With k = 1 the pixel is copied unchanged.
                out.rgba[(static_cast<std::size_t>(y) * out.width + x) * 4 + c] =
                    static_cast<std::uint8_t>(sum / (k * k));
            }
    return out;
}

// Makes the texture on the first call, then draws it to cover the area on each call. Without a
// texture it falls back to the preset's title, with a subtitle above and a description below when
// they are known.
void Gui::picture(Ui& ui, Rect area) {
    App& a = *app_;
    // Picks one of two sets of storage keys, so each setting keeps its own texture of the same
    // picture.
    const int which = a.sliders == 1 ? 0 : 1;
    // The texture lives in the toolkit context's memory: a new context (a plug-in
    // editor opened again) makes its own.
    ImGuiStorage* memory = ImGui::GetStateStorage();
    // The storage belongs to the current ImGui window and the ids depend on its id stack. Call
    // this from the same window and stack level each frame, or the stored texture is not found and
    // another is made.
    const ImGuiID made_key = ImGui::GetID(which == 0 ? "level picture 0" : "level picture 1");
    const ImGuiID size_key = ImGui::GetID(which == 0 ? "level picture 0 size" : "level picture 1 size");
    if (!memory->GetBool(made_key, false)) {
        // Set before the attempt, so a picture that fails to decode is tried once and not again on
        // every frame.
        memory->SetBool(made_key, true);
        GLint most = 0;
        // From here to the upload a GL context must be current on this thread.
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
        const KitPicture p = kit_picture(most);
        if (p.width > 0) {
            GLuint tex = 0;
            glGenTextures(1, &tex);
            glBindTexture(GL_TEXTURE_2D, tex);
            // GL's default shrinking filter expects mipmaps, and none are made here. Without this
            // line the texture would be incomplete and not show the picture.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            // The rows in p.rgba follow one another without padding.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, p.width, p.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
            // GL never hands out 0 as a texture name, so 0 can stand for "no picture" in the
            // storage and in the test below.
            if (tex != 0) {
                memory->SetInt(ImGui::GetID(which == 0 ? "level picture 0 id" : "level picture 1 id"),
                               static_cast<int>(tex));
                // Both sides share one int, width in the high 16 bits and height in the low 16:
                // 1600 by 900 is stored as 104858500. The drawing code below unpacks it the same
                // way, which needs a width below 32768.
                memory->SetInt(size_key, (p.width << 16) | p.height);
            }
        }
    }
    const auto tex = static_cast<unsigned>(
        memory->GetInt(ImGui::GetID(which == 0 ? "level picture 0 id" : "level picture 1 id"), 0));
    if (tex != 0) {
        const int packed = memory->GetInt(size_key, 0);
        const auto iw = static_cast<float>(packed >> 16), ih = static_cast<float>(packed & 0xFFFF);
        // The larger of the two ratios makes the picture cover the area both ways, and the excess
        // is cut. For 1600 by 900 in an area of 800 by 300 the ratios are 0.5 and 0.33, so c is
        // 0.5 and the scaled picture is 800 by 450.
        const float c = std::max(area.width() / iw, area.height() / ih);
        // The share of the picture that shows in each direction: in that example fu is 1 and fv is
        // 300 / 450 = 0.67. The cap at 1 absorbs rounding.
        const float fu = std::min(area.width() / (c * iw), 1.0f), fv = std::min(area.height() / (c * ih), 1.0f);
        // The cut is even at left and right, but only a fifth of the vertical cut comes off the
        // top: with fv = 0.67, v runs from 0.07 to 0.73.
        const float u = (1 - fu) * 0.5f, v = (1 - fv) * 0.2f;
        ui.painter->AddImageRounded(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(tex)),
                                    ImVec2(area.left, area.top), ImVec2(area.right, area.bottom), ImVec2(u, v),
                                    ImVec2(u + fu, v + fv), IM_COL32_WHITE, 6.0f);
        ui.painter->AddRect(ImVec2(area.left, area.top), ImVec2(area.right, area.bottom), rgb(0x5C626E).packed(), 6.0f,
                            0, 1.5f);
        return;
    }
    if (area.height() <= 60) return;
    // No picture: the preset's title in large type.
    const float cx = area.cx(), cy = area.cy();
    const std::string name = a.preset_name + (a.changed() ? " *" : "");
    const Rect n = text_at(ui, cx, cy - 18 - 17, Align::Centre, name, Family::Strong, 34, LIGHT_TEXT);
    std::string subtitle, description;
    // The id in opened says something about the current preset only while the name stored with it
    // is still the preset's name.
    if (a.opened && a.opened->second == a.preset_name && a.opened->first.size() > 3) {
        const std::string& id = a.opened->first;
        if (id.starts_with("set:")) {
            std::string_view num = std::string_view(id).substr(4);
            // A plus sign before the number is optional: "set:+3" and "set:3" both lead to the
            // third built-in preset.
            if (num.starts_with("+")) num.remove_prefix(1);
            std::size_t index = 0;
            bool ok = !num.empty();
            // A character that is no digit clears ok but does not stop the loop. The index is then
            // meaningless, and the ok test below keeps it from being used.
            for (char ch : num) {
                if (ch < '0' || ch > '9') ok = false;
                index = index * 10 + static_cast<std::size_t>(ch - '0');
            }
            const auto all = rhombel::built_ins();
            // The numbers count from 1, so 0 or a number past the end leaves both texts empty and
            // only the name is shown.
            if (ok && index >= 1 && index <= all.size()) {
                subtitle = all[index - 1].family;
                description = all[index - 1].description;
            }
        } else if (id.starts_with("file:")) {
            subtitle = "Your presets";
        }
    } else if (a.preset_name == product::current().default_preset) {
        description = std::string(product::current().default_description);
    }
    if (!subtitle.empty()) text_at(ui, cx, n.top - 8 - 8, Align::Centre, subtitle, Family::Proportional, 16, GREY_TEXT);
    if (!description.empty()) {
        // Lines wrap at 60% of the area's width but never below 200: an area 800 wide gives 480,
        // one 300 wide gives 200 instead of 180.
        const float wrap = std::max(0.6f * ((area.right - area.left)), 200.0f);
        ImFont* font = ui.fonts.get(Family::Proportional, 16);
        // Measured with the same font, size and wrap width as the drawing call below; if they
        // differed, the block would no longer be centred.
        const ImVec2 size = font->CalcTextSizeA(shown_size(font), FLT_MAX, wrap, description.data(),
                                                description.data() + description.size());
        ui.painter->AddText(font, shown_size(font), ImVec2(cx - size.x / 2, cy - 6), GREY_TEXT.packed(),
                            description.data(), description.data() + description.size(), wrap);
    }
}

namespace {

// Where the area's parts sit: the panels (or the picture) from its top, then at its foot
// the hint line, the message line with the key-take row at its right end, and the
// keyboard. A plug-in's area starts higher, under its shorter top.
struct AreaLayout {
    float x0 = 0, x1 = 0, y1 = 0;  // left, right and bottom edges
    float W = 0;                   // the width inside the margins
    float T0 = 0;                  // the first row of panels
    float top = 0;                 // the picture's top
    float kc = 0;                  // the keyboard's centre line

    AreaLayout(Rect r, bool host) : x0(r.left), x1(r.right), y1(r.bottom) {
        // A plug-in's rows all move up by 54: the first panel row starts 192 below the area's top
        // instead of 246, the picture 220 instead of 274.
        const float h = host ? 54 : 0;
        W = (x1 - 8) - (x0 + 8);
        T0 = r.top + 246 - h;
        top = r.top + 274 - h;
        kc = (x0 + x1) / 2;
    }
    // The take row's top and bottom.
    [[nodiscard]] float take_top() const { return y1 - 109; }
    [[nodiscard]] float take_bottom() const { return y1 - 91; }
    // The right edge of the take's buttons (Rec, Play and Loop, 172 points in all), which
    // leaves room for the take's summary before the area's edge; their left edge.
    [[nodiscard]] float take_right() const { return x1 - 8 - 120; }
    // With x1 = 1000 the buttons run from 700 to 872. The message line ends short of this edge, so
    // moving it also changes the room for messages.
    [[nodiscard]] float take_left() const { return take_right() - 172; }
    // The take's summary, `w` wide (cut at the area's edge).
    [[nodiscard]] Rect summary(float w) const {
        // Two points are added to the measured width as slack. The cut at x1 - 8 leaves at most
        // 112 points for the text.
        return {take_right() + 8, y1 - 105, std::min(take_right() + 10 + w, x1 - 8), y1 - 87};
    }
    // The message line's band.
    [[nodiscard]] Rect message(float left, float right) const { return {left, y1 - 106, right, y1 - 88}; }
};

// The hint line: the selected slider's label, hint and range, and its value in the preset.
void hint_line(Ui& ui, const App& a, const AreaLayout& l) {
    const auto keys = App::visible(a.sliders);
    // Must come before the lookup below, where size() - 1 would wrap round on an empty list.
    if (keys.empty()) return;
    // The list depends on the sliders setting, so the selected index can lie past its end; the
    // last key is used then.
    const std::string_view key = keys[std::min(a.selected_slider, keys.size() - 1)];
    const auto row = Params::index(key);
    if (!row) return;
    const auto& spec = rhombel_core::params::TABLE[*row];
    // The value comes from the loaded set and not from the live one, so it stays put while the
    // slider is moved.
    const std::string line = fmt::format("{}: {}  [{} .. {}], in the preset {}{}", label(key), hint_of(key),
                                         hint_number(spec.min), hint_number(spec.max), hint_number(a.loaded.get(key)),
                                         a.changed() ? "  \xC2\xB7  * = changed, not saved" : "");
    ImFont* font = ui.fonts.get(Family::Proportional, 12);
    // The text wraps at the inner width, and the clip stops it at y1 - 106, where the message
    // line's band begins.
    ui.painter->PushClipRect(ImVec2(l.x0 + 8, l.y1 - 136), ImVec2(l.x0 + 8 + l.W, l.y1 - 106), true);
    ui.painter->AddText(font, shown_size(font), ImVec2(l.x0 + 8, l.y1 - 136), GREY_TEXT.packed(), line.data(),
                        line.data() + line.size(), l.W);
    ui.painter->PopClipRect();
}

}  // namespace

// Draws the parts from top to foot. Each part builds its own AreaLayout from the same rectangle
// and output mode, so all of them must be given the same r to line up.
void Gui::sliders_area(Ui& ui, Rect r) {
    const AreaLayout l(r, app_->output_mode == player::HOST);
    sound_panels(ui, r);
    hint_line(ui, *app_, l);
    take_row(ui, r);
    message_line(ui, r);
    // The keyboard's place.
    const float k = std::min(l.W / 52, 28.0f);
    // The keyboard is 52 units wide and centred. A unit is at most 28, so it stops growing at 1456
    // points; with 984 inside the margins a unit is about 18.9.
    keyboard_rect = Rect{l.kc - 26 * k, l.y1 - 88, l.kc + 26 * k, l.y1 - 4};
}

// Up to setting 2 the area holds the Space chooser and the picture, with the bottom row added at
// 2. Above that, three panels and the bottom row take the picture's place.
void Gui::sound_panels(Ui& ui, Rect r) {
    App& a = *app_;
    const AreaLayout l(r, a.output_mode == player::HOST);
    const float x0 = l.x0, x1 = l.x1, y1 = l.y1, T0 = l.T0;
    if (a.sliders <= 2) {
        tag(ui, x0 + 8, T0, SPACE_BLUE, "Space");
        if (chooser(ui, Salt("list", 0), {x0 + 76, T0, x0 + 266, T0 + 20}, a.selections(), SPACE_BLUE))
            act(Action{Action::SELECTIONS, 0});
        float b = y1 - 142;
        if (a.sliders == 2) {
            // This row hangs from the area's foot, and the picture above it gives up height to
            // make room, ending 22 points higher.
            bottom_row(ui, {x0 + 8, y1 - 328, x1 - 8, y1 - 142}, false, x0 + 10);
            b = y1 - 350;
        }
        const Rect area{x0 + 8, l.top, x1 - 8, b};
        // Between 40 and 60 points of height only the picture can appear, since Gui::picture
        // leaves the title out there.
        if (area.height() > 40) picture(ui, area);
        return;
    }
    tag(ui, x0 + 8, T0, DRUMS_ORANGE, "Drums");
    text_at(ui, x0 + 82, T0 + 10, Align::Left, "sets Drums, Pieces, Mix", Family::Proportional, 12, GREY_TEXT);
    // Three panels with two gaps of 8 share the width: 984 gives about 322.7 each.
    const float pw = (l.W - 16) / 3;
    for (int k = 0; k < 3; ++k) {
        const float left = x0 + 8 + static_cast<float>(k) * (pw + 8);
        panel(ui, {left, T0 + 24, left + pw, T0 + 392}, PANELS[static_cast<std::size_t>(k)].name, &DRUMS_ORANGE,
              PANELS[static_cast<std::size_t>(k)].knobs);
    }
    tag(ui, x0 + 8, T0 + 398, SPACE_BLUE, "Space");
    if (chooser(ui, Salt("list", 0), {x0 + 76, T0 + 398, x0 + 246, T0 + 418}, a.selections(), SPACE_BLUE))
        act(Action{Action::SELECTIONS, 0});
    const Rect sets = text_at(ui, x0 + 260, T0 + 408, Align::Left, "sets Reverb & output  \xC2\xB7  key a",
                              Family::Proportional, 12, GREY_TEXT);
    // Placed from the top down, unlike the same row at setting 2. The area must be at least 990
    // high, or 936 in a plug-in, for the row to stay clear of the hint line.
    bottom_row(ui, {x0 + 8, T0 + 422, x1 - 8, T0 + 608}, true, sets.right + 18);
}

// All three buttons are drawn on each call, and what was pressed is acted on only at the end, so
// the whole row shows one state of the take.
void Gui::take_row(Ui& ui, Rect r) {
    App& a = *app_;
    const AreaLayout l(r, a.output_mode == player::HOST);
    const float tx = l.take_left(), t0 = l.take_top(), t1 = l.take_bottom();
    // The player and its live take may both be absent, which counts as not recording.
    const bool recording = a.player && a.player->live_take && a.player->live_take->recording();
    const bool rec =
        tip_button(ui, "take rec", {tx, t0, tx + 58, t1}, recording ? "\xE2\x96\xA0 Stop" : "\xE2\x97\x8F Rec",
                   recording ? RED : BUTTON_FILL, recording ? WHITE : rgb(0xFF5A46),
                   "Records the keys you play here and on your MIDI keyboard (hits and pedals, not sound), "
                   "from the first hit until Stop. Again: a new take in its place.");
    const KeyTakeView take = key_take_view(a);
    // Grey means that there is no take at all. A take with zero hits still has a value in hits and
    // turns the button green. The grey is only a colour: a click is still passed on.
    const bool play = tip_button(ui, "take play", {tx + 62, t0, tx + 122, t1},
                                 take.playing ? "\xE2\x96\xA0 Stop" : "\xE2\x96\xB6 Play",
                                 take.playing ? RED
                                 : !take.hits ? BUTTON_FILL
                                              : GREEN,
                                 take.playing ? LIGHT_TEXT
                                 : !take.hits ? GREY_TEXT
                                              : LIGHT_TEXT,
                                 "Plays the keys recorded, on the slot shown, while you change the sound.");
    const bool loop = tip_button(ui, "take loop", {tx + 126, t0, tx + 172, t1}, "Loop",
                                 take.loop ? BLUE_FILL : BUTTON_FILL, take.loop ? BLACK : GREY_TEXT,
                                 "Loop on: Play plays the take round and round until Stop. Off: once.");
    std::string summary;
    Colour summary_colour = GREY_TEXT;
    // Recording goes first, so the figures of an earlier take are hidden until it stops.
    if (recording) {
        summary = "recording keys";
        summary_colour = rgb(0xFF5A46);
    } else if (take.hits) {
        summary = fmt::format("{} hit{}, {:.1f} s", *take.hits, *take.hits == 1 ? "" : "s", take.seconds);
    }
    if (!summary.empty())
        words_in(ui, l.summary(width(ui, summary, Family::Proportional, 12)), summary, Family::Proportional, 12,
                 summary_colour);
    // At most one action is sent per call.
    if (loop)
        act(Action{Action::TAKE_LOOP});
    else if (play)
        act(Action{Action::TAKE_PLAY});
    else if (rec)
        act(Action{Action::TAKE_RECORD});
}

void Gui::message_line(Ui& ui, Rect r) {
    App& a = *app_;
    const AreaLayout l(r, a.output_mode == player::HOST);
    const float x0 = l.x0, y1 = l.y1;
    // The message line, in one piece left of the key-take row, with a button to the video
    // just saved while it names it. A message too long for it ends in "…", the whole
    // message shown as its tip.
    const bool video_note = a.saved_video && a.status == a.saved_video->second;
    const Rect show{l.take_left() - 186, y1 - 108, l.take_left() - 16, y1 - 89};
    if (video_note && button(ui, "show video", show, "Show in folder", BUTTON_FILL, LIGHT_TEXT))
        act(Action{Action::SHOW_SAVED});
    // The message stops 8 points before the video button, or 16 before Rec when that button is not
    // shown.
    const float message_end = video_note ? show.left - 8 : l.take_left() - 16;
    const Rect line = l.message(x0 + 10, message_end);
    // The returned text differs from the status only when it was shortened, and only then does the
    // band sense the pointer for the tip.
    if (fitted_words(ui, line, a.status, Family::Proportional, 13, ACCENT_YELLOW) != a.status)
        (void)sense("status tip", line);
}

// Gathers what the take row shows into one value, so the drawing code need not look into the take
// itself.
KeyTakeView key_take_view(const App& a) {
    KeyTakeView view;
    // Relaxed order is enough because the flag is read on its own and no other data depends on it.
    // Without a flag, loop counts as off.
    view.loop = a.take_loop && a.take_loop->load(std::memory_order_relaxed);
    view.playing = a.take_playing.has_value();
    if (a.key_take) {
        std::size_t hits = 0;
        // Only note-on events count as hits; other events in the take, such as pedals, are passed
        // over.
        for (const auto& [t, kind] : a.key_take->events)
            if (kind.is_note_on()) ++hits;
        // Set even when the count is 0, so an empty optional always means that there is no take.
        view.hits = hits;
        view.seconds = a.key_take->length;
    }
    return view;
}

}  // namespace rhombel::live::gui
