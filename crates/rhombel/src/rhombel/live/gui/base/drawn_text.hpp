#pragma once
// The one filter of the window's texts. Every text the toolkit draws or measures, ours and
// its own (a button's label, a tip, a table's cell), passes through it on its way to the
// glyphs: each program that links the window links the toolkit's text calls to the
// wrappers in drawn_text.cpp (the linker's --wrap, set on the window's library), so a new
// way of drawing a text cannot pass it by. A line break, ESC, BEL, a mark of text
// direction, any other control character and an ill-formed byte show escaped as
// rhombel_core::escaped_line writes them; text already escaped shows as it is. Measuring
// sees each text as it will be drawn, so layout and drawing agree. What a text field holds
// stays the user's text: only what is shown is escaped. A text that must take more than
// one line is drawn line by line by the window (`unformatted`). GUI thread.
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "rhombel/live/gui/base/widgets.hpp"

namespace rhombel::live::gui {

// What a frame drew, for tests: each text as the glyphs got it, where it shows (its box
// cut by the clip rectangle; empty when nothing of it shows), on which painter, and
// whether it is a control's own label; and each control a text must not cover (buttons,
// choosers, tags, list rows, tick boxes, text fields), by what it is.
struct Drawn {
    struct Text {
        std::string text;
        Rect rect;
        const ImDrawList* painter = nullptr;
        bool label = false;
    };
    struct Control {
        std::string what;
        Rect rect;
        const ImDrawList* painter = nullptr;
    };
    std::vector<Text> texts;
    std::vector<Control> controls;
};

// Starts recording into `into`, or stops with nullptr. GUI thread; for tests.
void record_drawing(Drawn* into);

// Notes a control's rectangle on the painter while a record is kept; nothing otherwise.
void mark_control(const ImDrawList* painter, std::string_view what, Rect r);

// While one lives, the texts drawn are a control's own label.
class LabelScope {
public:
    LabelScope();
    ~LabelScope();
    LabelScope(const LabelScope&) = delete;
    LabelScope& operator=(const LabelScope&) = delete;

private:
    bool was_;
};

}  // namespace rhombel::live::gui
