#pragma once
// The boxes over the live window: the one open dialog of the App drawn as a pop-up over
// a viewport, its answer carried out in the same frame, and the keys that act on it.
// A function of the App, the fonts and the viewport, so that the desktop window and a
// plug-in's editor draw the same boxes. GUI thread, inside a toolkit frame.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rhombel/live/app/app.hpp"
#include "rhombel/live/gui/base/fonts.hpp"
#include "rhombel/live/gui/base/frame_math.hpp"
#include "rhombel/live/gui/base/widgets.hpp"

namespace rhombel::live::gui {

// What the boxes keep between frames and take from the frame, and what they ask back.
struct BoxState {
    // The list box's selection shown in the last frame that showed a list (scrolling).
    std::optional<std::uint64_t> shown_row;
    // This frame's input: wheel steps, a pointer pressed or moved, Shift/Ctrl/Alt held.
    std::int32_t wheel_steps = 0;
    bool pointer_active = false;
    bool mods_held = false;
    // Out: a repaint wanted within this many milliseconds (0: no wish).
    int repaint_ms = 0;
    // Out: the rectangles of the controls drawn this frame, by label (or "path",
    // "plot", "lock:<name>", "row:<name>", "all at once", "entry:<index>").
    std::vector<std::pair<std::string, Rect>> placed;
};

// Draws the App's open dialog (nothing when none is open) over `view` (points) and
// carries out its answer. The screen beneath is the caller's.
void boxes(App& app, Fonts& fonts, Rect view, BoxState& state);

// A key while a box is open (the caller sends Ctrl+Esc and Ctrl+Q elsewhere).
// `fine` is the window's fine mode or a held Shift.
void box_key(App& app, KeyPress press, bool fine);
// Pasted text while the naming box's entry or a text field of the Make video box has the
// keyboard: trimmed and typed character by character.
void box_paste(App& app, std::string_view text);

// ---- Pieces with rules of their own, apart from drawing (tests use them) ----

// The list box's title and note: the text up to the first line feed, and the rest.
[[nodiscard]] std::pair<std::string, std::optional<std::string>> split_title(std::string_view text);
// The pop-up title of the open dialog (the compare box's needs a comparison; else "").
[[nodiscard]] std::string box_title(const App& app);
// "Exit {product}", "Open preset" or "Delete preset".
[[nodiscard]] std::string question_title(const Then& then);
// An error text without its trailing full stops.
[[nodiscard]] std::string without_stops(std::string_view text);
// The hint of a question: "Enter: {label lower-cased} · Esc: cancel".
[[nodiscard]] std::string question_hint(std::string_view label);

// The height of the scroll area every box sits in: max(H - 48, 60).
[[nodiscard]] float room(float height);

// The list box's numbers for a window of height `height`.
struct ListLayout {
    float width = 0;        // body width
    float indent = 0;       // before labels, when any row is a heading
    float column = 0;       // the label column (second-column descriptions)
    float list_height = 0;  // every row, at most 640
    float area_max = 0;     // the scroll area's greatest height
    float area_min = 0;     // and the height it shows at least
};
// `label_width` measures a label at 13.5 points; `spacing` is the style's item spacing;
// `panel` the description panel's height (kind 0).
[[nodiscard]] ListLayout list_layout(const std::vector<Row>& rows, bool presets, float height, float spacing,
                                     float panel, const std::function<float(std::string_view)>& label_width);
// A row's text as (tick marker: none, empty or ticked; label; description).
struct RowText {
    std::optional<bool> tick;
    std::string_view label;
    std::optional<std::string_view> description;
};
[[nodiscard]] RowText row_text(std::string_view text);

// The help table's area height: room - 110, within 80..790.
[[nodiscard]] float help_area(float height);
// The About box's credits area: room - 220, within 80..220.
[[nodiscard]] float credits_area(float height);
// The compare rows area: (maximum, shown at least).
[[nodiscard]] std::pair<float, float> compare_area(float height, std::size_t headings, std::size_t rows);

// The naming entry's caret: the width `w` of the first `caret` characters and the text's
// shift `s` left so that the caret stays 2 points inside an area `area` wide.
struct Caret {
    float w = 0, s = 0;
};
[[nodiscard]] Caret caret_place(std::string_view text, std::size_t caret, float area,
                                const std::function<float(std::string_view)>& measure);

// The compare box's count sentence.
[[nodiscard]] std::string compare_count_text(std::size_t count, std::string_view theirs);
// A row's place from yours (0) to theirs (1).
[[nodiscard]] double compare_position(double yours, double theirs, double now);

// The curve editor's step and decimals for a parameter range, and a value rounded to
// them and kept in range.
[[nodiscard]] double curve_step(double minimum, double maximum);
[[nodiscard]] int curve_decimals(double step);
[[nodiscard]] double curve_round(double value, double step, int decimals, double minimum, double maximum);
// "On the keys around C{}: {} {}" (a negative zero written as zero).
[[nodiscard]] std::string curve_caption(std::size_t bar, double value, int decimals, std::string_view name);

// ---- The after-box steps of the compare box (the App's comparison must be under way) ----

// All at once: every unlocked row set to `x` (0..1).
void compare_all(App& app, double x);
// The settings no slider shows taken from theirs (or yours).
void compare_unseen(App& app, bool theirs);
// Every slider back to yours.
void compare_put_back(App& app);

}  // namespace rhombel::live::gui
