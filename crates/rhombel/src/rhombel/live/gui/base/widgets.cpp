/*
 * Draws flat controls and text straight into the toolkit's draw list and leaves only the clicking
 * and hovering to the toolkit. A control at a rectangle first registers an invisible area through
 * sense, then paints its face from the state that returns, then its label through text_at. Text is
 * measured and drawn at the same shown_size, so widths, shortening and wrapping agree with what
 * appears. The one state kept between frames is the list of icon textures, one per toolkit
 * context, which icon fills and drop_icon empties.
 */
#include "rhombel/live/gui/base/widgets.hpp"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

#include <imgui_internal.h>

#include "rhombel/live/gui/base/drawn_text.hpp"
#include "rhombel/sys/linux/decoded_picture.hpp"

namespace rhombel::live::gui::embedded {
extern const unsigned char rhombel_icon[];
extern const std::size_t rhombel_icon_size;
}  // namespace rhombel::live::gui::embedded

namespace rhombel::live::gui {
namespace {

constexpr Colour LIGHT = rgb(0xD6DAE2);
constexpr Colour GREY = rgb(0x7E8694);

// The sum is made as an int, so it is capped before narrowing: 250 + 44 gives 255 and does not
// wrap to 38. `by` must not be negative enough to take the sum below 0.
std::uint8_t up(std::uint8_t v, int by) { return static_cast<std::uint8_t>(std::min(255, v + by)); }

// Pushes one id level, or two for a numbered salt, so pop_id must be given the same salt to leave
// the id stack balanced.
void push_id(const Salt& id) {
    ImGui::PushID(id.text.data(), id.text.data() + id.text.size());
    if (id.numbered) ImGui::PushID(static_cast<int>(id.n));
}

void pop_id(const Salt& id) {
    if (id.numbered) ImGui::PopID();
    ImGui::PopID();
}

// The icon texture of each toolkit context: each window (the desktop's, or a plug-in
// editor's) has an OpenGL context of its own.
std::vector<std::pair<ImGuiContext*, GLuint>> icon_textures;

}  // namespace

Colour raised(Colour c, int by) { return {up(c.r, by), up(c.g, by), up(c.b, by), 255}; }

Colour dimmed_border(Colour a) {
    auto m = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v * 0.7), 0L, 255L)); };
    return {m(a.r), m(a.g), m(a.b), m(a.a)};
}

// Held wins over hovered, as a pressed control is normally both. The resting case still goes
// through raised, so the face is opaque in each state.
Colour face(Colour fill, bool held, bool hovered) {
    if (held) return raised(fill, 44);
    if (hovered) return raised(fill, 22);
    return raised(fill, 0);
}

float text_width(Ui&, std::string_view text, ImFont* font) {
    const ImVec2 s = font->CalcTextSizeA(shown_size(font), FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    return s.x;
}

float width(Ui& ui, std::string_view text, Family family, float size) {
    return text_width(ui, text, ui.fonts.get(family, size));
}

Rect text_at(Ui& ui, float x, float y, Align align, std::string_view text, Family family, float size, Colour colour) {
    ImFont* font = ui.fonts.get(family, size);
    const float shown = shown_size(font);
    const float w = text_width(ui, text, font);
    // x is the left edge, centre or right edge of the text: with x = 100 and a width of 40 the
    // text starts at 100, 80 or 60.
    const float left = align == Align::Left ? x : align == Align::Centre ? x - w / 2 : x - w;
    const float top = y - shown / 2;
    ui.painter->AddText(font, shown, ImVec2(left, top), colour.packed(), text.data(), text.data() + text.size());
    return {left, top, left + w, top + shown};
}

void words_in(Ui& ui, Rect r, std::string_view text, Family family, float size, Colour colour) {
    // The last argument intersects this clip with the one in force, so the text cannot spill out
    // of an enclosing area either.
    ui.painter->PushClipRect(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), true);
    text_at(ui, r.left, r.cy(), Align::Left, text, family, size, colour);
    ui.painter->PopClipRect();
}

// Drops one character at a time from the end and measures each candidate with its ellipsis, so the
// first that fits is the longest. The cost is one measurement per character dropped.
std::string shortened(std::string_view text, float room, const std::function<float(std::string_view)>& measure) {
    constexpr std::string_view ELLIPSIS = "\u2026";
    if (measure(text) <= room) return std::string(text);
    std::size_t end = text.size();
    while (end > 0) {
        // Steps back over UTF-8 continuation bytes (10xxxxxx), so that a cut never splits a
        // character: a two-byte letter goes as a whole.
        do --end;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
        // Spaces before the cut go too, so "ab cd" cut after the space reads "ab…" and not "ab …".
        std::string cut(text.substr(0, end));
        while (!cut.empty() && cut.back() == ' ') cut.pop_back();
        cut += ELLIPSIS;
        if (measure(cut) <= room) return cut;
    }
    // Reached when even the ellipsis is wider than the room; it is returned all the same, so a
    // caller that must stay inside its area has to clip, as words_in does.
    return std::string(ELLIPSIS);
}

std::string fitted_words(Ui& ui, Rect r, std::string_view text, Family family, float size, Colour colour) {
    ImFont* font = ui.fonts.get(family, size);
    std::string shown = shortened(text, r.width(), [&](std::string_view s) { return text_width(ui, s, font); });
    words_in(ui, r, shown, family, size, colour);
    if (shown != text) tip_over(ui, r, text);
    return shown;
}

// Fills lines greedily, word by word. With words 20 wide, a space 5 and room 50, "aa bb cc"
// reaches 20, then 45, then would need 70, so "cc" starts a second line. The space at a break is
// dropped, while repeated spaces inside a line are kept as empty words.
std::vector<std::string> broken_at_spaces(const ImFont* font, std::string_view text, float room) {
    const auto measure = [&](std::string_view s) {
        return font->CalcTextSizeA(shown_size(font), FLT_MAX, 0.0f, s.data(), s.data() + s.size()).x;
    };
    const float space = measure(" ");
    std::vector<std::string> lines(1);
    float line = -1;  // the width of the line so far; none yet
    // The second condition makes the loop run once for an empty text, which gives one empty line.
    while (!text.empty() || line < 0) {
        const std::size_t cut = std::min(text.find(' '), text.size());
        const std::string_view word = text.substr(0, cut);
        const float w = measure(word);
        if (line < 0) {
            line = w;
        } else if (line + space + w <= room) {
            lines.back() += ' ';
            line += space + w;
        } else {
            lines.emplace_back();
            line = w;
        }
        lines.back() += word;
        // Skips the word and the space after it; the cap covers the last word, which has no space
        // to skip.
        text.remove_prefix(std::min(cut + 1, text.size()));
    }
    return lines;
}

void unformatted(std::string_view text) {
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    // A negative wrap position is the toolkit's mark for no wrapping.
    if (window->DC.TextWrapPos < 0) {
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        return;
    }
    // A point to spare, so that the toolkit's own wrapping never breaks a line that fits.
    const float room = ImGui::CalcWrapWidthForPos(window->DC.CursorPos, window->DC.TextWrapPos) - 1;
    const std::vector<std::string> lines = broken_at_spaces(ImGui::GetFont(), text, room);
    // One item, whose lines follow each other as one text's lines do.
    ImGui::BeginGroup();
    // Without vertical spacing the lines sit as close as those of a single text. The horizontal
    // spacing is kept as it was.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    for (const std::string& line : lines) ImGui::TextUnformatted(line.data(), line.data() + line.size());
    ImGui::PopStyleVar();
    ImGui::EndGroup();
}

bool area_enabled() { return (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0; }

bool pointer_over(Rect r) {
    const ImVec2 p = ImGui::GetIO().MousePos;
    return area_enabled() && ImGui::IsMousePosValid(&p) && p.x >= r.left && p.x <= r.right && p.y >= r.top &&
           p.y <= r.bottom;
}

void tip_over(Ui& ui, Rect r, std::string_view text) {
    // The flag keeps the tip up while a control under the text is held down, as in a chooser,
    // whose own area lies beneath its words.
    if (pointer_over(r) && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) tooltip(ui, text);
}

// Places an invisible button over the rectangle and reads its state back. The layout cursor is put
// back afterwards, so controls at fixed places do not shift what is laid out next.
Sense sense(Salt id, Rect r, bool enabled) {
    Sense s;
    push_id(id);
    const ImVec2 keep = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(r.left, r.top));
    if (!enabled) ImGui::BeginDisabled();
    // The toolkit asserts on a button of zero size, so an empty or inverted rectangle is
    // registered as at least 1 x 1.
    s.clicked = ImGui::InvisibleButton("##area", ImVec2(std::max(r.width(), 1.0f), std::max(r.height(), 1.0f)));
    // These queries refer to the last item registered, so they must follow the button before
    // anything else is added.
    s.hovered = enabled && ImGui::IsItemHovered();
    s.held = enabled && ImGui::IsItemActive();
    if (!enabled) ImGui::EndDisabled();
    ImGui::SetCursorScreenPos(keep);
    pop_id(id);
    s.clicked = s.clicked && enabled;
    return s;
}

bool act(Ui& ui, std::string_view text, Colour fill) {
    ImFont* font = ui.fonts.get(Family::Proportional, 13);
    const float w = text_width(ui, text, font);
    ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(LIGHT.packed()));
    ImGui::PushStyleColor(ImGuiCol_Button, ImGui::ColorConvertU32ToFloat4(fill.packed()));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4.0f);
    // Button needs a terminated string, which a view does not promise. The label is also the
    // control's id, so two such buttons in one id scope need different texts.
    const std::string label(text);
    bool clicked = false;
    {
        const LabelScope own;
        clicked = ImGui::Button(label.c_str(), ImVec2(w + 26, 26));
    }
    // Reads the rectangle of the last item, so it has to come straight after the button.
    mark_control(
        ImGui::GetWindowDrawList(), text,
        {ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y});
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
    return clicked;
}

void hint(Ui& ui, std::string_view text) {
    ImGui::PushFont(ui.fonts.get(Family::Proportional, 12.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(GREY.packed()));
    unformatted(text);
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void tooltip(Ui& ui, std::string_view text) {
    constexpr float SIZE = 13, WIDEST = 600;
    const ImVec2 padding(8, 5);  // the areas it may be called from have none
    // The padding is read when the tooltip window begins, so it can be popped right after that and
    // does not reach anything inside.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::BeginTooltipEx(ImGuiTooltipFlags_OverridePreviousTooltip, ImGuiWindowFlags_None);
    ImGui::PopStyleVar();
    // The widest text that leaves the padding on both sides: a 400-point display with a safe area
    // of 3 gives 400 - 2 * (8 + 3) = 378, below the 600 limit.
    const float room = ImGui::GetIO().DisplaySize.x - 2 * (padding.x + ImGui::GetStyle().DisplaySafeAreaPadding.x);
    ImGui::PushFont(ui.fonts.get(Family::Proportional, SIZE));
    // The lower bound keeps the wrap width positive in a tiny window, where a negative position
    // would switch wrapping off.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(std::min(WIDEST, room), SIZE));
    unformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopFont();
    ImGui::EndTooltip();
}

void tick_mark(ImDrawList* painter, Rect sq, bool on, bool hovered) {
    const Colour fill = raised(on ? rgb(0x1E5C32) : rgb(0x323C50), hovered ? 22 : 0);
    painter->AddRectFilled(ImVec2(sq.left, sq.top), ImVec2(sq.right, sq.bottom), fill.packed(), 3.0f);
    if (on) {
        const ImU32 green = rgb(0x3CD25A).packed();
        // Two strokes meeting at (6, 10) make the tick; the offsets are fixed for a square of 14
        // points.
        painter->AddLine(ImVec2(sq.left + 3, sq.top + 7), ImVec2(sq.left + 6, sq.top + 10), green, 2.0f);
        painter->AddLine(ImVec2(sq.left + 6, sq.top + 10), ImVec2(sq.left + 11, sq.top + 4), green, 2.0f);
    }
}

// Only draws `on` and reports the click; the caller flips the value. The id comes from the label,
// so labels must differ within one id scope.
bool tick(Ui& ui, bool on, std::string_view label) {
    const float w = width(ui, label, Family::Proportional, 12.5f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const std::string id = "##tick" + std::string(label);
    const bool clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(w + 20, 20));
    const bool hovered = ImGui::IsItemHovered();
    // The middle of the 20-point row, so the 14-point box lies from 3 to 17 points below its top.
    const float y = at.y + 10;
    mark_control(ui.painter, label, {at.x, at.y, at.x + w + 20, at.y + 20});
    tick_mark(ui.painter, {at.x, y - 7, at.x + 14, y + 7}, on, hovered);
    const LabelScope own;
    text_at(ui, at.x + 20, y, Align::Left, label, Family::Proportional, 12.5f, LIGHT);
    return clicked;
}

bool button(Ui& ui, Salt id, Rect r, std::string_view label, Colour fill, Colour text) {
    const Sense s = sense(id, r);
    ui.painter->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), face(fill, s.held, s.hovered).packed(),
                              4.0f);
    mark_control(ui.painter, label, r);
    const LabelScope own;
    text_at(ui, r.cx(), r.cy() - 1, Align::Centre, label, Family::Proportional, 13, text);
    return s.clicked;
}

bool tip_button(Ui& ui, Salt id, Rect r, std::string_view label, Colour fill, Colour text, std::string_view tip) {
    const bool clicked = button(ui, id, r, label, fill, text);
    // Tests the rectangle itself instead of the last item, so the tip does not depend on what
    // button registered or drew last.
    if (ImGui::IsMouseHoveringRect(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom)) && ImGui::IsWindowHovered())
        tooltip(ui, tip);
    return clicked;
}

bool chooser(Ui& ui, Salt id, Rect r, std::string_view shown, Colour text) {
    const Sense s = sense(id, r);
    const Colour fill = s.held ? rgb(0x5E687C) : s.hovered ? rgb(0x485266) : rgb(0x323C50);
    ui.painter->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), fill.packed(), 4.0f);
    mark_control(ui.painter, shown, r);
    {
        const LabelScope own;
        // The right inset leaves room for the arrow, which spans 15 to 7 points from the edge, 3
        // points clear of the words.
        fitted_words(ui, {r.left + 8, r.top - 1, r.right - 18, r.bottom - 1}, shown, Family::Proportional, 13, text);
    }
    const float cx = r.right - 11, cy = r.cy();
    ui.painter->AddTriangleFilled(ImVec2(cx - 4, cy - 2), ImVec2(cx + 4, cy - 2), ImVec2(cx, cy + 3), GREY.packed());
    return s.clicked;
}

void frame(Ui& ui, Rect r, std::string_view title, const Colour* accent) {
    ui.painter->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), rgb(0x171A20).packed(), 5.0f);
    // A null accent selects the neutral border here and the light title below.
    const Colour border = accent ? dimmed_border(*accent) : rgb(0x343A46);
    ui.painter->AddRect(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), border.packed(), 5.0f, 0, 1.0f);
    text_at(ui, r.left + 10, r.top + 12, Align::Left, title, Family::Strong, 13, accent ? *accent : LIGHT);
}

IconPixels icon_pixels() {
    const std::span<const std::uint8_t> bytes(embedded::rhombel_icon, embedded::rhombel_icon_size);
    auto decoded = sys::linux::decode_picture(bytes, sys::linux::PictureKind::Png, {}, sys::linux::Alpha::Straight);
    IconPixels p;
    // One transparent pixel, matching the default 1 x 1 size, so the texture upload still has
    // valid data.
    if (!decoded) {
        p.rgba.assign(4, 0);
        return p;
    }
    p.width = static_cast<int>(decoded->width);
    p.height = static_cast<int>(decoded->height);
    p.rgba.assign(decoded->rgba.begin(), decoded->rgba.end());
    return p;
}

ImTextureID icon() {
    ImGuiContext* context = ImGui::GetCurrentContext();
    auto it = std::find_if(icon_textures.begin(), icon_textures.end(),
                           [&](const auto& kept) { return kept.first == context; });
    // The texture is kept even when the picture did not decode, so a failed decode is not repeated
    // each frame.
    if (it == icon_textures.end()) {
        const IconPixels p = icon_pixels();
        GLuint icon_texture = 0;
        glGenTextures(1, &icon_texture);
        glBindTexture(GL_TEXTURE_2D, icon_texture);
        // Only level 0 is uploaded, and the default minifying filter expects mipmaps; without this
        // line the texture would be incomplete and not show.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, p.width, p.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
        it = icon_textures.emplace(icon_textures.end(), context, icon_texture);
    }
    // Widened to pointer size first, as the texture name is a 32-bit integer and the toolkit's id
    // may be a pointer.
    return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(it->second));
}

// Does nothing when this context never loaded the icon. A later call to icon in the same context
// loads it again.
void drop_icon() {
    ImGuiContext* context = ImGui::GetCurrentContext();
    auto it = std::find_if(icon_textures.begin(), icon_textures.end(),
                           [&](const auto& kept) { return kept.first == context; });
    if (it == icon_textures.end()) return;
    if (it->second != 0) glDeleteTextures(1, &it->second);
    // The entry must go with the texture: a new context may be created at the same address and
    // would otherwise be handed the deleted name.
    icon_textures.erase(it);
}

}  // namespace rhombel::live::gui
