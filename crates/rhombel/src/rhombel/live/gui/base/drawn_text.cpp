/*
 * Stands between callers and the toolkit's text functions and swaps each text that needs it for
 * its escaped form. The drawing wrappers only pass the escaped text on, while the measuring ones
 * also turn a position in it back into one in the caller's own buffer. While a record is set, the
 * drawing wrappers note what they draw, with its clipped box and the current label flag. The
 * record pointer and that flag are plain globals without a lock, so drawing, recording and label
 * scopes must share one thread.
 */
#include "rhombel/live/gui/base/drawn_text.hpp"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include <imgui_internal.h>

#include "rhombel_core/utf8.hpp"

// The toolkit's text calls as the linker wraps them: each program linking the window
// passes --wrap for the five symbols named here (crates/rhombel/CMakeLists.txt), so that
// every call of them outside the toolkit's own drawing file reaches the wrapper, and the
// wrapper reaches the toolkit's function under its "__real_" name.
namespace rhombel::live::gui::toolkit {

// The label is the mangled name of the toolkit's method, whose `this` becomes the first parameter
// here. The name encodes the parameter types, so a toolkit with another signature has another
// symbol, and label and declaration must change together.
void real_add_text(ImDrawList* self, const ImFont* font, float size, const ImVec2& pos, ImU32 colour, const char* begin,
                   const char* end, float wrap,
                   const ImVec4* clip) __asm__("__real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4");
ImVec2 real_text_size(const ImFont* self, float size, float max_width, float wrap, const char* begin, const char* end,
                      const char** remaining) __asm__("__real__ZNK6ImFont13CalcTextSizeAEfffPKcS1_PS1_");
const char* real_wrap_position(const ImFont* self, float scale, const char* begin, const char* end,
                               float wrap) __asm__("__real__ZNK6ImFont21CalcWordWrapPositionAEfPKcS1_f");
void real_render_text(const ImFont* self, ImDrawList* painter, float size, ImVec2 pos, ImU32 colour, const ImVec4& clip,
                      const char* begin, const char* end, float wrap,
                      bool fine_clip) __asm__("__real__ZNK6ImFont10RenderTextEP10ImDrawListf6ImVec2jRK6ImVec4PKcS7_fb");

// The definitions below take their `__wrap_` names from these declarations. A definition with
// other parameter types would be a separate overload under an ordinary name, and the wrapped
// symbol would stay undefined.
void add_text(ImDrawList* self, const ImFont* font, float size, const ImVec2& pos, ImU32 colour, const char* begin,
              const char* end, float wrap,
              const ImVec4* clip) __asm__("__wrap__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4");
void add_text_at(ImDrawList* self, const ImVec2& pos, ImU32 colour, const char* begin,
                 const char* end) __asm__("__wrap__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_");
ImVec2 text_size(const ImFont* self, float size, float max_width, float wrap, const char* begin, const char* end,
                 const char** remaining) __asm__("__wrap__ZNK6ImFont13CalcTextSizeAEfffPKcS1_PS1_");
const char* wrap_position(const ImFont* self, float scale, const char* begin, const char* end,
                          float wrap) __asm__("__wrap__ZNK6ImFont21CalcWordWrapPositionAEfPKcS1_f");
void render_text(const ImFont* self, ImDrawList* painter, float size, ImVec2 pos, ImU32 colour, const ImVec4& clip,
                 const char* begin, const char* end, float wrap,
                 bool fine_clip) __asm__("__wrap__ZNK6ImFont10RenderTextEP10ImDrawListf6ImVec2jRK6ImVec4PKcS7_fb");

}  // namespace rhombel::live::gui::toolkit

namespace rhombel::live::gui {
namespace {

Drawn* drawing_record = nullptr;
bool drawing_label = false;

std::string_view view_of(const char* begin, const char* end) {
    // A null `end` means zero-terminated text, as in the toolkit; a null `begin` counts as empty.
    if (begin == nullptr) return {};
    if (end == nullptr) end = begin + std::strlen(begin);
    return {begin, static_cast<std::size_t>(end - begin)};
}

// The text as it is shown: itself, or its escaped form kept in `escaped`.
std::string_view escape_if_needed(std::string_view raw, std::string& escaped) {
    // Text without escapes is not copied. Otherwise the view points into `escaped`, which the
    // caller must keep until the toolkit's call has returned.
    if (!rhombel_core::escapes_any(raw)) return raw;
    escaped = rhombel_core::escaped_line(raw);
    return escaped;
}

// A text as it is shown, and for each of its bytes (and its end) the byte of the raw text
// whose character it shows.
struct Shown {
    std::string text;
    // One entry longer than `text`, and never decreasing. If ESC shows as four bytes, the raw
    // bytes a, ESC, b give 0, 1, 1, 1, 1, 2, 3, the last being the raw length.
    std::vector<std::size_t> raw_at;
};

Shown shown_of(std::string_view raw) {
    Shown s;
    s.text.reserve(raw.size() + 16);
    s.raw_at.reserve(raw.size() + 17);
    for (std::size_t i = 0; i < raw.size();) {
        // A length of 0 counts as one byte, or the loop would never move on.
        const std::size_t n = std::max<std::size_t>(rhombel_core::utf8_sequence_length(raw.substr(i)), 1);
        const std::string piece = rhombel_core::escaped_line(raw.substr(i, n));
        s.text += piece;
        s.raw_at.insert(s.raw_at.end(), piece.size(), i);
        i += n;
    }
    s.raw_at.push_back(raw.size());
    return s;
}

// The raw position for a position in the shown text: the start of the character shown
// there; the end of that character instead where the start would give no progress.
std::size_t raw_position(const Shown& s, std::size_t at) {
    const std::size_t raw = s.raw_at[at];
    // A cut inside the first character's escape would map to 0, and a caller going on from there
    // would repeat the same line forever. With ESC shown as four bytes and then b, `at` 2 moves on
    // to 4 and gives 1. An `at` of 0 stays 0.
    if (raw == 0 && at > 0) {
        std::size_t end = at;
        while (end < s.text.size() && s.raw_at[end] == 0) ++end;
        return s.raw_at[end];
    }
    return raw;
}

void note_text(const ImDrawList* painter, const ImFont* font, float size, ImVec2 pos, float wrap, ImVec4 clip,
               std::string_view text) {
    // Takes text already escaped, so it measures with the toolkit's own function; FLT_MAX keeps
    // the width from cutting it short.
    const ImVec2 extent =
        toolkit::real_text_size(font, size, FLT_MAX, wrap, text.data(), text.data() + text.size(), nullptr);
    Rect r{std::max(pos.x, clip.x), std::max(pos.y, clip.y), std::min(pos.x + extent.x, clip.z),
           std::min(pos.y + extent.y, clip.w)};
    // A text starting at x 100 under a clip ending at 80 would get left 100 and right 80; such a
    // box is reset, but the text is still recorded.
    if (r.right <= r.left || r.bottom <= r.top) r = {};
    drawing_record->texts.push_back({std::string(text), r, painter, drawing_label});
}

}  // namespace

// The record is not owned: it must outlive the recording, which ends with a call with nullptr.
void record_drawing(Drawn* into) { drawing_record = into; }

void mark_control(const ImDrawList* painter, std::string_view what, Rect r) {
    if (drawing_record != nullptr) drawing_record->controls.push_back({std::string(what), r, painter});
}

// Keeps the earlier value, so the end of an inner scope leaves an outer one in force.
LabelScope::LabelScope() : was_(drawing_label) { drawing_label = true; }
LabelScope::~LabelScope() { drawing_label = was_; }

namespace toolkit {

void add_text(ImDrawList* self, const ImFont* font, float size, const ImVec2& pos, ImU32 colour, const char* begin,
              const char* end, float wrap, const ImVec4* clip) {
    const std::string_view raw = view_of(begin, end);
    if (raw.empty()) return;
    std::string escaped;
    const std::string_view shown = escape_if_needed(raw, escaped);
    // A fully transparent text is not recorded, though it still goes to the toolkit. A null font
    // or a size of 0 means the painter's current one, which the note needs spelled out.
    if (drawing_record != nullptr && (colour & IM_COL32_A_MASK) != 0)
        note_text(self, font != nullptr ? font : self->_Data->Font, size > 0 ? size : self->_Data->FontSize, pos, wrap,
                  clip != nullptr ? *clip : self->_CmdHeader.ClipRect, shown);
    real_add_text(self, font, size, pos, colour, shown.data(), shown.data() + shown.size(), wrap, clip);
}

void add_text_at(ImDrawList* self, const ImVec2& pos, ImU32 colour, const char* begin, const char* end) {
    // Goes to the wrapper directly: the toolkit's own short form calls the long one inside its
    // drawing file, where the linker's wrapping does not reach.
    add_text(self, nullptr, 0.0f, pos, colour, begin, end, 0.0f, nullptr);
}

void render_text(const ImFont* self, ImDrawList* painter, float size, ImVec2 pos, ImU32 colour, const ImVec4& clip,
                 const char* begin, const char* end, float wrap, bool fine_clip) {
    const std::string_view raw = view_of(begin, end);
    if (raw.empty()) return;
    std::string escaped;
    const std::string_view shown = escape_if_needed(raw, escaped);
    // Texts from add_text are not noted twice, as the toolkit's AddText calls RenderText within
    // that same drawing file.
    if (drawing_record != nullptr && (colour & IM_COL32_A_MASK) != 0)
        note_text(painter, self, size, pos, wrap, clip, shown);
    real_render_text(self, painter, size, pos, colour, clip, shown.data(), shown.data() + shown.size(), wrap,
                     fine_clip);
}

ImVec2 text_size(const ImFont* self, float size, float max_width, float wrap, const char* begin, const char* end,
                 const char** remaining) {
    const std::string_view raw = view_of(begin, end);
    if (!rhombel_core::escapes_any(raw))
        return real_text_size(self, size, max_width, wrap, raw.data(), raw.data() + raw.size(), remaining);
    const Shown s = shown_of(raw);
    const char* rest = nullptr;
    const ImVec2 got = real_text_size(self, size, max_width, wrap, s.text.data(), s.text.data() + s.text.size(),
                                      remaining != nullptr ? &rest : nullptr);
    // `rest` points into `s.text`, which ends with this call, so only its offset is used, mapped
    // back to the caller's text.
    if (remaining != nullptr) *remaining = raw.data() + raw_position(s, static_cast<std::size_t>(rest - s.text.data()));
    return got;
}

const char* wrap_position(const ImFont* self, float scale, const char* begin, const char* end, float wrap) {
    const std::string_view raw = view_of(begin, end);
    if (!rhombel_core::escapes_any(raw))
        return real_wrap_position(self, scale, raw.data(), raw.data() + raw.size(), wrap);
    const Shown s = shown_of(raw);
    const char* at = real_wrap_position(self, scale, s.text.data(), s.text.data() + s.text.size(), wrap);
    // A cut inside a later escape goes back to its start, so the escape moves whole to the next
    // line. With a, b, ESC, c and ESC shown as four bytes, a cut at 4 gives raw position 2.
    return raw.data() + raw_position(s, static_cast<std::size_t>(at - s.text.data()));
}

}  // namespace toolkit
}  // namespace rhombel::live::gui
