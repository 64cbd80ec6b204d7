/*
 * Draws the video box for one frame according to its stage: the choices, the progress, the saved
 * panel or the failure. VideoBox holds what lasts between frames, and the rows edit its choices in
 * place; what the caller has to act on, a code or a repaint time, comes back in VideoFrame.
 * Answers from the colour and picture file boxes are taken first, so the rows are already drawn
 * with them. A changed picture position or note colour is followed by keep_for_picture. Key
 * presses for the position count for one frame and are cleared at its end.
 */
#include "rhombel/live/gui/base/drawn_text.hpp"
#include "rhombel/live/gui/boxes/video.hpp"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include <fmt/format.h>
#include <imgui.h>

#include "rhombel/video/backdrop/open.hpp"
#include "rhombel/video/backdrop/paths.hpp"
#include "rhombel/video/draw/painter.hpp"
#include "rhombel/live/gui/boxes/saved.hpp"
#include "rhombel/video/hand/choices_file.hpp"

namespace rhombel::live::gui::box {

namespace backdrop = video::backdrop;
namespace draw = video::draw;
using namespace video::hand;

namespace {

// The height is also that of the control line on which the row labels are centred and the swatch
// is placed.
constexpr float FIELD_W = 440, FIELD_H = 26;

// For rectangles worked out by hand, such as the selection or the shown part of the picture. A
// null `placed` records nothing.
void note_rect(Placed* placed, std::string name, Rect r) {
    if (placed) placed->emplace_back(std::move(name), r);
}

// Counts the code points of UTF-8 text by leaving out continuation bytes (10xxxxxx): "é" is C3 A9,
// and only C3 counts. The caret is kept in this unit, not in bytes.
std::size_t chars(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// A one-line text field drawn like the naming entry; a click gives it the focus with the
// caret at its end.
void text_field(Ui& ui, VideoBox& box, Focus which, std::string& text, std::string_view empty_hint, Placed* placed,
                std::string_view name) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Both fields name their button "##field"; the id scope made from `which` keeps them apart.
    ImGui::PushID(static_cast<int>(which));
    // A click changes only the focus, the caret and the selection flag; the text itself isn't
    // edited in this function.
    if (ImGui::InvisibleButton("##field", ImVec2(FIELD_W, FIELD_H))) {
        box.focus = which;
        box.caret = chars(text);
        box.all = false;
    }
    ImGui::PopID();
    const Rect f{at.x, at.y, at.x + FIELD_W, at.y + FIELD_H};
    note_rect(placed, std::string(name), f);
    const bool focused = box.focus == which;
    mark_control(ui.painter, name, f);
    const LabelScope own;
    ui.painter->AddRectFilled(ImVec2(f.left, f.top), ImVec2(f.right, f.bottom), rgb(0x101216).packed(), 3.0f);
    if (focused)
        ui.painter->AddRect(ImVec2(f.left - 1, f.top - 1), ImVec2(f.right + 1, f.bottom + 1), OUTLINE.packed(), 3.0f, 0,
                            1.5f);
    const Rect area{f.left + 6, f.top, f.right - 4, f.bottom};
    ImFont* font = ui.fonts.get(Family::Proportional, 14);
    // The box has one caret for whichever field has the focus, so it is held to the length of this
    // field's text before it is used.
    const std::size_t caret = std::min(box.caret, chars(text));
    std::size_t at_byte = 0;
    // Turns the caret into a byte offset, one lead byte and its continuation bytes at a time, so
    // that the cut below never splits a character. For "né" with the caret at 2, at_byte goes from
    // 0 to 1 to 3.
    for (std::size_t n = 0; n < caret && at_byte < text.size(); ++n) {
        ++at_byte;
        while (at_byte < text.size() && (static_cast<unsigned char>(text[at_byte]) & 0xC0) == 0x80) ++at_byte;
    }
    const float w = focused ? text_width(ui, std::string_view(text).substr(0, at_byte), font) : 0.0f;
    // Scrolls the text left just far enough to keep the caret in view. The area is 430 points wide
    // (440 less 6 and 4), so a caret at 500 gives a shift of 72 and is drawn about 428 points in.
    // Without the focus w is 0 and the text is seen from its start.
    const float shift = std::max(0.0f, w - area.width() + 2);
    ui.painter->PushClipRect(ImVec2(area.left, area.top), ImVec2(area.right, area.bottom), true);
    // The selection is all or nothing: it spans the whole text, moved by the same shift, and is
    // drawn before the text so that it lies behind it.
    if (focused && box.all) {
        const Rect sel{area.left - shift, f.top + 5, area.left - shift + text_width(ui, text, font), f.bottom - 5};
        ui.painter->AddRectFilled(ImVec2(sel.left, sel.top), ImVec2(sel.right, sel.bottom), OUTLINE.packed(), 2.0f);
        note_rect(placed, "selection", sel);
    }
    if (text.empty())
        ui.painter->AddText(font, shown_size(font), ImVec2(area.left, f.cy() - shown_size(font) / 2), HINT.packed(),
                            empty_hint.data(), empty_hint.data() + empty_hint.size());
    else
        ui.painter->AddText(font, shown_size(font), ImVec2(area.left - shift, f.cy() - shown_size(font) / 2),
                            TEXT.packed(), text.data(), text.data() + text.size());
    ui.painter->PopClipRect();
    if (focused) {
        const float x = area.left - shift + w + 0.5f;
        ui.painter->AddLine(ImVec2(x, f.top + 4), ImVec2(x, f.bottom - 4), IM_COL32_WHITE, 1.5f);
    }
}

// A choice button: filled #465470 when `on`, else #323C50.
bool choice(Ui& ui, Placed* placed, std::string_view text, bool on) {
    return button(ui, placed, text, on ? SECOND : PLAIN);
}

// The deleter of make_texture's shared_ptr<void>: it restores the type, deletes the GL texture and
// then the heap cell that holds its name. The last reference must be dropped while the GL context
// is current, as glDeleteTextures acts on that context.
void free_texture(void* name) {
    auto* texture = static_cast<GLuint*>(name);
    if (*texture != 0) glDeleteTextures(1, texture);
    delete texture;
}

// The preview's texture, made once from the small picture (every pixel opaque) when a
// renderer draws this context; none without one (the tests' frames).
std::shared_ptr<void> make_texture(const backdrop::SmallPicture& small) {
    if (ImGui::GetIO().BackendRendererUserData == nullptr || small.width == 0 || small.height == 0) return nullptr;
    // Widens three bytes a pixel to four: pixel 2 is read from bytes 6 to 8 and written to bytes 8
    // to 11.
    std::vector<std::uint8_t> rgba(small.width * small.height * 4);
    for (std::size_t i = 0; i < small.width * small.height; ++i) {
        rgba[i * 4] = small.rgb[i * 3];
        rgba[i * 4 + 1] = small.rgb[i * 3 + 1];
        rgba[i * 4 + 2] = small.rgb[i * 3 + 2];
        rgba[i * 4 + 3] = 255;
    }
    auto* texture = new GLuint(0);
    glGenTextures(1, texture);
    glBindTexture(GL_TEXTURE_2D, *texture);
    // GL's default minifying filter reads mipmaps, and only level 0 is uploaded here; without this
    // line the texture would be incomplete and not show the picture.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Tells GL that the rows of `rgba` follow one another without padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(small.width), static_cast<GLsizei>(small.height), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return std::shared_ptr<void>(texture, free_texture);
}

// The wide and the tall shape each have their own position, so a change made for one leaves the
// other as it was. The reference lets callers write to the one now in use.
std::int64_t& shape_position(Choices& c) { return c.landscape ? c.position_wide : c.position_tall; }

// The answers awaited from the colour box and the picture file box.
void take_answers(VideoBox& box, VideoFrame& out) {
    if (box.colour_box) {
        // The answer has two levels: the outer one says whether the box has answered, the inner
        // one whether something was chosen. An answer without a choice drops the handle, so that
        // the button can open a new box, and leaves the colour alone. Until there is an answer, a
        // repaint in 100 ms is asked for, so that it is polled again without any input.
        if (auto answer = box.colour_box->try_recv()) {
            box.colour_box.reset();
            if (*answer) {
                box.choices.note = draw::Rgb{(**answer)[0], (**answer)[1], (**answer)[2]};
                box.choices.note_way = Way::Picker;
                keep_for_picture(box.choices);
            }
        } else {
            out.repaint_ms = 100;
        }
    }
    if (box.picture_box) {
        if (auto answer = box.picture_box->try_recv()) {
            box.picture_box.reset();
            if (*answer) {
                const std::string path = (*answer)->string();
                // The path is taken only when the picture opens. On failure the earlier picture
                // stays chosen and the error is kept for make_row to show. The path is set before
                // bring_back, which is given nothing but the choices.
                if (auto opened = backdrop::open(path); opened) {
                    box.choices.picture = path;
                    box.picture_error.reset();
                    bring_back(box.choices);
                } else {
                    box.picture_error = opened.error();
                }
            }
        } else {
            out.repaint_ms = 100;
        }
    }
}

// A grid row: its label at 13.5 points, centred on a 26-point control line, then the
// control column begins.
void row_label(Ui& ui, std::string_view text, float column) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (!text.empty()) text_at(ui, at.x, at.y + FIELD_H / 2, Align::Left, text, Family::Proportional, 13.5f, TEXT);
    // BeginGroup takes the cursor's x as the left edge of its later lines, so the cursor is moved
    // to the control column first; a hint below the controls then lines up with them. Each call
    // needs a row_end to close the group.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + column);
    ImGui::BeginGroup();
}
void row_end() {
    ImGui::EndGroup();
    gap(8);
}

// Used only to measure the column. The rows pass their own texts to row_label, so a label changed
// there has to be changed here too, or it may run into its control.
constexpr std::string_view LABELS[] = {"Title",      "Under the title",  "Colors",    "Shape",
                                       "Background", "Picture position", "Note color"};
constexpr std::pair<std::string_view, draw::ThemeName> THEMES[] = {
    {"Dark", draw::ThemeName::Vantle}, {"Warm", draw::ThemeName::Warm}, {"Light", draw::ThemeName::Light}};
constexpr std::pair<std::string_view, Way> WAYS[] = {
    {"From the picture", Way::Eyedropper}, {"Choose color\u2026", Way::Picker}, {"From Colors", Way::Theme}};

// Where the choosing stage's parts sit: the rows' labels in a column as wide as the widest
// and a gap, the controls after it, their hints wrapped at the body's right edge; the
// note colour's swatch on its row.
struct ChoosingLayout {
    static constexpr float COLUMN_GAP = 12;   // after the widest label
    static constexpr float BODY_WIDTH = 600;  // the box's body: hints wrap at its right edge
    static constexpr float SWATCH_W = 28, SWATCH_TOP = 3, SWATCH_BOTTOM = 23;  // on the control line
    static constexpr float LINE_GAP = 8;   // under the heading line and above the buttons
    static constexpr float NOTES_GAP = 4;  // above the notes under the rows

    float column = 0;  // the controls' start, from the row's left

    explicit ChoosingLayout(Ui& ui) {
        // Measured at 13.5 points, the size at which row_label draws. If the widest label takes
        // 120 points, the controls start at 132.
        for (std::string_view l : LABELS) column = std::max(column, width(ui, l, Family::Proportional, 13.5f));
        column += COLUMN_GAP;
    }
    // Where a hint that starts at the cursor's `x` wraps.
    [[nodiscard]] float wrap(float x) const { return x + BODY_WIDTH - column; }
};

// A hint wrapped at the body's right edge.
void wrapped_hint(Ui& ui, const ChoosingLayout& lay, std::string_view text) {
    // The body's 600 points count from the row's left, while the cursor is already `column`
    // further right: with a column of 132 the hint wraps 468 points after the cursor.
    ImGui::PushTextWrapPos(lay.wrap(ImGui::GetCursorPosX()));
    hint(ui, text);
    ImGui::PopTextWrapPos();
}

// A line naming the file, on one line as wide as the body: where it is wider, the file's
// name ends in "…" so that the rest of the line is seen, and the whole line is its tip.
void file_line(Ui& ui, const std::string& file, const std::function<std::string(const std::string&)>& line_of,
               float size, Colour colour, Placed* placed) {
    const std::string whole = line_of(file);
    const auto measure = [&](std::string_view s) { return width(ui, s, Family::Proportional, size); };
    const float room = ChoosingLayout::BODY_WIDTH;
    // The line built with no name shows how much room the other words take. If they take 380 of
    // the 600 points, the name is shortened to 220 and the line is built again around it. The
    // erase that follows removes 3 bytes, the length of one "…" in UTF-8.
    std::string shown = measure(whole) <= room ? whole : line_of(shortened(file, room - measure(line_of("")), measure));
    // The name's "…" stands for a "…" that follows it in the line.
    if (const auto twice = shown.find("\u2026\u2026"); twice != std::string::npos) shown.erase(twice, 3);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float line = shown_size(ui.fonts.get(Family::Proportional, size));
    const Rect r{at.x, at.y, at.x + room, at.y + line};
    words_in(ui, r, shown, Family::Proportional, size, colour);
    if (shown != whole) tip_over(ui, r, whole);
    // The words were drawn at a given rectangle; this item moves the layout on past them and gives
    // the note below its extent.
    ImGui::Dummy(ImVec2(std::min(measure(shown), room), line));
    note(placed, "file line:" + shown);
}

// The two text fields: the title and the line under it.
void title_rows(Ui& ui, VideoBox& box, const ChoosingLayout& lay, Placed* placed) {
    row_label(ui, "Title", lay.column);
    text_field(ui, box, Focus::Title, box.title, "", placed, "field:title");
    row_end();
    row_label(ui, "Under the title", lay.column);
    text_field(ui, box, Focus::Second, box.choices.second, "Your name or channel (optional)", placed, "field:second");
    row_end();
}

// The theme and the shape, one choice of each row lit.
void theme_and_shape_rows(Ui& ui, Choices& c, const ChoosingLayout& lay, Placed* placed) {
    row_label(ui, "Colors", lay.column);
    for (std::size_t i = 0; i < std::size(THEMES); ++i) {
        if (i > 0) ImGui::SameLine();
        if (choice(ui, placed, THEMES[i].first, c.theme == THEMES[i].second)) c.theme = THEMES[i].second;
    }
    row_end();

    row_label(ui, "Shape", lay.column);
    if (choice(ui, placed, "Tall, for phones", !c.landscape)) c.landscape = false;
    ImGui::SameLine();
    if (choice(ui, placed, "Wide, for YouTube", c.landscape)) c.landscape = true;
    row_end();
}

// The background: None, the chosen picture's name, and the button to the picture file box.
void background_row(Ui& ui, VideoBox& box, const ChoosingLayout& lay, Placed* placed) {
    Choices& c = box.choices;
    row_label(ui, "Background", lay.column);
    // Takes away the picture and its error but neither the positions nor the note colour. The
    // picture is gone at once, so its name button is already left out in this frame.
    if (choice(ui, placed, "None", !c.picture)) {
        c.picture.reset();
        box.picture_error.reset();
    }
    if (c.picture) {
        ImGui::SameLine();
        (void)choice(ui, placed, backdrop::name_of(*c.picture), true);  // does nothing
    }
    ImGui::SameLine();
    if (button(ui, placed, "Choose picture\u2026", PLAIN)) {
        // One file box at a time: while its handle is held, a press doesn't open a second. If
        // there is no program to show a box, the message goes into picture_error and appears under
        // the rows like a failed picture.
        if (box.picture_box)
            box.picture_box->raise();  // the box asked for earlier, in front again
        else if (browse::box_program())
            box.picture_box = browse::open_box(picture_kind(c.picture));
        else
            box.picture_error = std::string(browse::NO_BOX_PROGRAM);
    }
    wrapped_hint(ui, lay,
                 "A JPEG or PNG photo. It fills the space behind the falling notes; the title and the keyboard stay "
                 "on the plain background.");
    row_end();
}

// The picture's position along its crop axis, kept for the picture.
void picture_position_row(Ui& ui, VideoBox& box, const Thumb& thumb, const ChoosingLayout& lay, Placed* placed) {
    Choices& c = box.choices;
    const CropAxis axis = crop_axis(thumb);
    const bool vertical = axis == CropAxis::Vertical;
    row_label(ui, "Picture position", lay.column);
    std::int64_t& stored = shape_position(c);
    // The row works on a copy, and the comparison below tells whether it was used. Drawing alone
    // therefore never rewrites the stored position or calls keep_for_picture.
    std::int64_t value = stored;
    position_row(ui, vertical ? "Top" : "Left", vertical ? "Bottom" : "Right", value, axis, box, placed);
    if (value != stored) {
        stored = std::clamp<std::int64_t>(value, 0, 1000);
        keep_for_picture(c);
    }
    row_end();
}

// Where the notes' colour comes from, with its swatch unless it is the theme's.
void note_colour_row(Ui& ui, VideoBox& box, const ChoosingLayout& lay, Placed* placed) {
    Choices& c = box.choices;
    row_label(ui, "Note color", lay.column);
    // Without a colour the notes take the theme's, whatever note_way says. This is read before the
    // buttons, so the lit button and the swatch show the state from before a press and follow it
    // in the next frame.
    const Way way = c.note ? c.note_way : Way::Theme;
    for (std::size_t i = 0; i < std::size(WAYS); ++i) {
        if (i > 0) ImGui::SameLine();
        if (choice(ui, placed, WAYS[i].first, way == WAYS[i].second)) {
            // A way other than the theme counts only while there is a colour, so black is put in
            // until the colour box or the eyedropper gives one. A colour already there is kept,
            // even for "From Colors", and is found again on going back to another way.
            c.note = c.note.value_or(draw::Rgb{0, 0, 0});
            c.note_way = WAYS[i].second;
            keep_for_picture(c);
            if (WAYS[i].second == Way::Picker) {
                if (box.colour_box)
                    box.colour_box->raise();  // the box asked for earlier, in front again
                else
                    box.colour_box = browse::colour({c.note->r, c.note->g, c.note->b});
            }
        }
    }
    if (way != Way::Theme && c.note) {
        ImGui::SameLine();
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(ChoosingLayout::SWATCH_W, FIELD_H));
        const ImVec2 a(at.x, at.y + ChoosingLayout::SWATCH_TOP),
            b(at.x + ChoosingLayout::SWATCH_W, at.y + ChoosingLayout::SWATCH_BOTTOM);
        ui.painter->AddRectFilled(a, b, IM_COL32(c.note->r, c.note->g, c.note->b, 255), 3.0f);
        ui.painter->AddRect(a, b, HINT.packed(), 3.0f, 0, 1.0f);
        note_rect(placed, "swatch", Rect{a.x, a.y, b.x, b.y});
    }
    row_end();
}

// The preview (the eyedropper's while it is the way) and what it does.
void preview_row(Ui& ui, VideoBox& box, const ChoosingLayout& lay, Placed* placed) {
    const Choices& c = box.choices;
    row_label(ui, "", lay.column);
    // The same rule as in note_colour_row, but read after that row was drawn, so a way pressed
    // there already decides the preview in this frame. With the picker no hint is shown.
    const Way shown = c.note ? c.note_way : Way::Theme;
    copy_ui(ui, box, shown == Way::Eyedropper, placed);
    if (shown == Way::Eyedropper)
        hint(ui, "Click or drag over the picture to take a color from it.");
    else if (shown == Way::Theme)
        hint(ui, fmt::format("The notes in {}'s three colors, as without a picture.", theme_shown(c.theme)));
    row_end();
}

// The three ticks: the progress bar, the tag line along the bottom, the end card.
void ticks_row(Ui& ui, Choices& c, std::string_view product, const ChoosingLayout& lay, Placed* placed) {
    row_label(ui, "", lay.column);
    // `tick` reports a press and is only told the state to show, so the flag is flipped here.
    if (gui::tick(ui, c.bar, "Show a progress bar at the top")) c.bar = !c.bar;
    note(placed, "tick:bar");
    wrapped_hint(ui, lay,
                 "A line under the title that fills as the song plays. YouTube Shorts shows no timeline of its own.");
    if (gui::tick(ui, c.tag, fmt::format("Show \"Made with {}\" and {} along the bottom", product, draw::WEB_ADDRESS)))
        c.tag = !c.tag;
    note(placed, "tick:tag");
    if (gui::tick(ui, c.card,
                  fmt::format("Show \"Made with {}\" and {} at the end, for 3 seconds", product, draw::WEB_ADDRESS)))
        c.card = !c.card;
    note(placed, "tick:card");
    row_end();
}

// Under the rows: the picture's error, where the video is saved, Make and Cancel.
void make_row(Ui& ui, const VideoBox& box, VideoFrame& out, Placed* placed) {
    gap(ChoosingLayout::NOTES_GAP);
    // Shows errors from opening a picture as well as the message that no file box can be shown;
    // both stay until a picture opens or None is pressed.
    if (box.picture_error) label(ui, *box.picture_error, Family::Proportional, 13, WARN, true);
    const std::string folder = box.folder.string();
    label(ui,
          box.choices.landscape
              ? fmt::format("Saved in {}, as an .mp4 for YouTube and websites.", folder)
              : fmt::format("Saved in {}, as an .mp4 for YouTube Shorts, Instagram Reels and TikTok.", folder),
          Family::Proportional, 13, HINT, true);
    note(placed, "folder:" + folder);
    gap(ChoosingLayout::LINE_GAP);
    // Only the code is set: the box is const here, and starting or leaving is up to the caller.
    if (button(ui, placed, "Make", GO)) out.code = BOX_MAKE;
    ImGui::SameLine();
    if (button(ui, placed, "Cancel", PLAIN)) out.code = BOX_CANCEL;
    row_hint(ui, "Tab: next \u00B7 Enter: make \u00B7 Esc: cancel");
}

void choosing(Ui& ui, VideoBox& box, std::string_view product, const std::string& file, VideoFrame& out,
              Placed* placed) {
    Choices& c = box.choices;
    // Taken before the rows are drawn, so it follows the end card's tick one frame later. A
    // refused length is shown as a wrapped warning, since file_line would keep it to a single
    // line.
    const LengthLine length = length_line(file, box.song_length, c.card);
    if (length.refused)
        label(ui, length.text, Family::Proportional, 13, WARN, true);
    else
        file_line(
            ui, file, [&](const std::string& f) { return length_line(f, box.song_length, c.card).text; }, 13, HINT,
            placed);
    gap(ChoosingLayout::LINE_GAP);
    const ChoosingLayout lay(ui);
    title_rows(ui, box, lay, placed);
    theme_and_shape_rows(ui, c, lay, placed);
    background_row(ui, box, lay, placed);
    // The position, the note colour and the preview all concern the picture, so without a
    // thumbnail their rows are left out; the choices behind them stay as they are.
    if (Thumb* thumb = box.thumb()) {
        picture_position_row(ui, box, *thumb, lay, placed);
        note_colour_row(ui, box, lay, placed);
        preview_row(ui, box, lay, placed);
    }
    ticks_row(ui, c, product, lay, placed);
    make_row(ui, box, out, placed);
}

}  // namespace

VideoFrame video_body(Ui& ui, VideoBox& box, std::string_view product, std::chrono::steady_clock::time_point now,
                      Placed* placed) {
    VideoFrame out;
    const std::string file = file_name(box.request.path);
    // Done whatever the stage, so an answer that arrives once the choosing rows are no longer
    // drawn is still received and its handle dropped.
    take_answers(box, out);
    if (std::holds_alternative<Choosing>(box.stage)) {
        choosing(ui, box, product, file, out, placed);
    } else if (const auto* making = std::get_if<Making>(&box.stage)) {
        file_line(
            ui, file, [&](const std::string& f) { return making_line(f, *making); }, 14, TEXT, placed);
        gap(8);
        // A percent of 45 fills 0.45 of the bar; anything above 100 is held to a full bar.
        ImGui::ProgressBar(std::min(static_cast<float>(making->percent) / 100.0f, 1.0f), ImVec2(560, 0), "");
        note(placed, "progress");
        gap(8);
        if (button(ui, placed, "Cancel video", PLAIN)) out.code = BOX_CANCEL_VIDEO;
        ImGui::SameLine();
        if (button(ui, placed, "Close", PLAIN)) out.code = BOX_CLOSE;
        row_hint(ui, "Close: the video goes on, and Make video\u2026 shows how far it is");
    } else if (const auto* saved = std::get_if<Saved>(&box.stage)) {
        const SavedFrame got =
            saved_body(ui, "Video saved", saved->path, std::nullopt, box.copy_state, "Open", now, placed);
        // Passed on unchanged, so the caller finds the SAVED_ codes in the same field as the BOX_
        // codes.
        out.code = got.code;
        // A repaint_ms of 0 means that none was asked for, so the smaller value is taken only when
        // there is one: 100 from take_answers stays 100, while 0 becomes 200.
        if (got.repaint_soon) out.repaint_ms = out.repaint_ms ? std::min(out.repaint_ms, 200) : 200;
    } else if (const auto* failed = std::get_if<Failed>(&box.stage)) {
        label(ui, "The video wasn't made", Family::Proportional, 15, TEXT);
        gap(6);
        label(ui, failed->message, Family::Proportional, 13.5f, WARN, true);
        gap(8);
        if (button(ui, placed, "Close", PLAIN)) out.code = BOX_CLOSE;
        row_hint(ui, "Esc: close");
    }
    // Drops presses that no position row used, for instance in another stage; otherwise they would
    // move the slider when it is next drawn.
    box.presses = {};
    return out;
}

void copy_ui(Ui& ui, VideoBox& box, bool eyedropper, Placed* placed) {
    if (!box.preview) return;
    Thumb& t = *box.preview;
    // Made on the first frame that needs it and then held by the Thumb. While make_texture returns
    // null, a plain rectangle is drawn instead and the next frame tries again.
    if (!t.texture) t.texture = make_texture(t.small);
    const ImVec2 size(static_cast<float>(t.small.width), static_cast<float>(t.small.height));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // ImGui doesn't accept an invisible button of zero size, hence at least 1 point each way. The
    // button also stays active while the mouse is held, so a drag continues after the pointer
    // leaves the picture.
    ImGui::InvisibleButton("##video picture", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
    const Rect img{at.x, at.y, at.x + size.x, at.y + size.y};
    note_rect(placed, "picture", img);
    const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    const bool dragged = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
    if (eyedropper && ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
    if (t.texture)
        ui.painter->AddImage(
            reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(*static_cast<GLuint*>(t.texture.get()))),
            ImVec2(img.left, img.top), ImVec2(img.right, img.bottom));
    else
        ui.painter->AddRectFilled(ImVec2(img.left, img.top), ImVec2(img.right, img.bottom), IM_COL32(40, 44, 52, 255));

    // The shown part, with the rest dimmed.
    const Window w = shown_window(t, shape_position(box.choices));
    // Points per pixel of the full picture, the unit of the shown window: 4000 pixels drawn 400
    // points wide give 0.1, so a window whose left is 1000 starts 100 points in. The lower bound
    // of 1 avoids a division by zero.
    const float sx = size.x / static_cast<float>(std::max<std::uint64_t>(t.size.width, 1));
    const float sy = size.y / static_cast<float>(std::max<std::uint64_t>(t.size.height, 1));
    const float x0 = img.left + static_cast<float>(w.left) * sx, x1 = x0 + static_cast<float>(w.width) * sx;
    const float y0 = img.top + static_cast<float>(w.top) * sy, y1 = y0 + static_cast<float>(w.height) * sy;
    const ImU32 shade = IM_COL32(0, 0, 0, 128);
    // The side strips take the full height, and the top and bottom ones only the width between
    // them. If they overlapped, the half-transparent black would be laid twice and the corners
    // would be darker.
    if (x0 > img.left) ui.painter->AddRectFilled(ImVec2(img.left, img.top), ImVec2(x0, img.bottom), shade);
    if (x1 < img.right) ui.painter->AddRectFilled(ImVec2(x1, img.top), ImVec2(img.right, img.bottom), shade);
    if (y0 > img.top) ui.painter->AddRectFilled(ImVec2(x0, img.top), ImVec2(x1, y0), shade);
    if (y1 < img.bottom) ui.painter->AddRectFilled(ImVec2(x0, y1), ImVec2(x1, img.bottom), shade);
    ui.painter->AddRect(ImVec2(x0 + 0.5f, y0 + 0.5f), ImVec2(x1 - 0.5f, y1 - 0.5f), IM_COL32_WHITE, 0, 0, 1.0f);
    note_rect(placed, "shown", Rect{x0, y0, x1, y1});

    const ImVec2 pointer = ImGui::GetIO().MousePos;
    if (eyedropper && (clicked || dragged) && ImGui::IsMousePosValid(&pointer)) {
        // The pointer as a fraction of the drawn picture: 300 points into a width of 400 gives
        // 0.75. A drag beyond the edge gives values below 0 or above 1, and `sample` receives them
        // as they are.
        const double u = (pointer.x - img.left) / std::max(static_cast<double>(size.x), 0.001);
        const double v = (pointer.y - img.top) / std::max(static_cast<double>(size.y), 0.001);
        const draw::Rgb colour = sample(t, u, v);
        Choices& c = box.choices;
        // While the button is held this runs in every frame; the test lets keep_for_picture be
        // called only when the colour or the way really changes.
        if (!(c.note && c.note_way == Way::Eyedropper && *c.note == colour)) {
            c.note = colour;
            c.note_way = Way::Eyedropper;
            keep_for_picture(c);
        }
    }
}

// Changes `value` in place from the slider, then the Center button, then the keys, so the later
// one has the last word within a frame. If none of them is used, `value` keeps what it came with,
// even outside 0 to 1000.
void position_row(Ui& ui, std::string_view low, std::string_view high, std::int64_t& value, CropAxis axis,
                  VideoBox& box, Placed* placed) {
    const ImVec2 row = ImGui::GetCursorScreenPos();
    text_at(ui, row.x, row.y + 13, Align::Left, low, Family::Proportional, 12.5f, HINT);
    ImGui::Dummy(ImVec2(width(ui, low, Family::Proportional, 12.5f), 26));
    ImGui::SameLine();
    int v = static_cast<int>(std::clamp<std::int64_t>(value, 0, 1000));
    const bool none = axis == CropAxis::None;
    ImGui::BeginDisabled(none);
    ImGui::PushItemWidth(300);
    // Centres the slider on the 26-point line: a frame height of 20 moves it down by 3.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (26 - ImGui::GetFrameHeight()) / 2);
    if (ImGui::SliderInt("##picture position", &v, 0, 1000, "", ImGuiSliderFlags_AlwaysClamp)) value = v;
    // Using the slider moves the focus off the text fields, after which the position keys below
    // act on it.
    if (ImGui::IsItemActivated()) box.focus = Focus::Position;
    ImGui::PopItemWidth();
    ImGui::EndDisabled();
    note(placed, "slider");
    ImGui::SameLine();
    const ImVec2 end = ImGui::GetCursorScreenPos();
    text_at(ui, end.x, row.y + 13, Align::Left, high, Family::Proportional, 12.5f, HINT);
    // Goes back up to the row's top, since the slider was moved down; the space kept for the word
    // and the Center button then start on the row's own line.
    ImGui::SetCursorScreenPos(ImVec2(end.x, row.y));
    ImGui::Dummy(ImVec2(width(ui, high, Family::Proportional, 12.5f), 26));
    if (!none) {
        ImGui::SameLine();
        if (button(ui, placed, "Center", PLAIN)) value = 500;
    }
    if (box.focus == Focus::Position && !none) {
        const PositionPresses& p = box.presses;
        if (p.up != 0 || p.down != 0 || p.home || p.end) value = position_keys(value, p.up, p.down, p.home, p.end);
    }
    // Cleared here too, so a press counts once even where the row is drawn by another caller than
    // video_body.
    box.presses = {};
    // A wrap position of 0 means the right edge of the window's content; no ChoosingLayout is
    // passed to this function.
    ImGui::PushTextWrapPos(0.0f);
    hint(ui, none ? "The whole picture is shown." : "Choose which part of the picture the video shows.");
    ImGui::PopTextWrapPos();
}

}  // namespace rhombel::live::gui::box
