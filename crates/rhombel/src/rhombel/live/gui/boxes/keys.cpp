// The keys that act on the open box, and pasted text in the naming box's entry.
#include <algorithm>
#include <cmath>

#include "rhombel/live/app/preset_library.hpp"
#include "rhombel/live/gui/boxes/boxes.hpp"
#include "rhombel/video/hand/copy_state.hpp"
#include "rhombel/video/hand/video_box.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::live::gui {
namespace {

using K = KeyPress::Key;

// The byte offset of character `n` of UTF-8 text (its size past the end).
std::size_t byte_at(std::string_view text, std::size_t n) {
    // Each pass takes one lead byte, then the continuation bytes (10xxxxxx) behind it, so the
    // result always lies on a character boundary of valid text. In "aéb" (bytes 61 C3 A9 62) n = 2
    // gives 3, the offset of "b".
    std::size_t at = 0;
    for (std::size_t k = 0; k < n && at < text.size(); ++k) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return at;
}

// The usual editing keys of a one-line text field, its caret `cursor` in characters:
// Ctrl+A selects the whole text; with it selected, typing or erasing replaces it and a
// move ends the selection at its start or its end. False for a key it does not take.
bool edit_line(std::string& text, std::size_t& cursor, bool& all, KeyPress press) {
    // Tested before anything else, because the branches below swallow a character typed with Ctrl
    // and would leave the text unselected.
    if (press.key == K::Char && press.ch == U'a' && (press.mods & CTRL)) {
        // An empty text is never marked as selected, so `all` means there is something to replace.
        all = !text.empty();
        cursor = char_count(text);
        return true;
    }
    if (all) {
        switch (press.key) {
            case K::Char:
                // A control character or a Ctrl or Alt combination counts as taken but changes
                // nothing; the selection survives it.
                if (is_control(press.ch) || (press.mods & (CTRL | ALT))) return true;
                [[fallthrough]];
            case K::Backspace:
            case K::Delete:
                text.clear();
                cursor = 0;
                all = false;
                // Erasing ends here, since the whole text is already gone. A character goes on to
                // the insertion below, which now sees an empty text and a caret at 0.
                if (press.key != K::Char) return true;
                break;
            case K::Left:
            case K::Home:
                cursor = 0;
                all = false;
                return true;
            case K::Right:
            case K::End:
                cursor = char_count(text);
                all = false;
                return true;
            // Other keys keep the selection and reach the last switch, which returns False for
            // them.
            default: break;
        }
    }
    const std::size_t count = char_count(text);
    // The text can be shorter than the caret the caller kept, so the caret is brought back within
    // 0 to `count` before it is used.
    cursor = std::min(cursor, count);
    switch (press.key) {
        case K::Char:
            // Returning true tells the caller the key is used up, so a shortcut such as Ctrl+B
            // types nothing and is not tried elsewhere.
            if (is_control(press.ch) || (press.mods & (CTRL | ALT))) return true;
            {
                std::string c;
                rhombel_core::append_utf8(c, press.ch);
                text.insert(byte_at(text, cursor), c);
                ++cursor;
            }
            return true;
        case K::Backspace:
            if (cursor > 0) {
                // The caret counts characters while erase counts bytes, so both ends are
                // converted. With the caret at 2 in "aé", a = 1 and b = 3, and both bytes of "é"
                // go.
                const std::size_t a = byte_at(text, cursor - 1), b = byte_at(text, cursor);
                text.erase(a, b - a);
                --cursor;
            }
            return true;
        case K::Delete:
            if (cursor < count) {
                const std::size_t a = byte_at(text, cursor), b = byte_at(text, cursor + 1);
                text.erase(a, b - a);
            }
            return true;
        case K::Left: cursor = cursor > 0 ? cursor - 1 : 0; return true;
        case K::Right: cursor = std::min(cursor + 1, count); return true;
        case K::Home: cursor = 0; return true;
        case K::End: cursor = count; return true;
        // Enter, Escape and Tab end up here, which leaves their meaning to the box that owns the
        // field.
        default: return false;
    }
}

// Pasted text as if typed into a one-line field (edit_line): without the white space at
// either end; nothing when that leaves none.
void paste_line(std::string& text, std::size_t& cursor, bool& all, std::string_view pasted) {
    const auto a = pasted.find_first_not_of(" \t\r\n\f\v"), b = pasted.find_last_not_of(" \t\r\n\f\v");
    // Returns before edit_line is reached, so pasting only white space does not wipe a selected
    // text.
    if (a == std::string_view::npos) return;
    pasted = pasted.substr(a, b - a + 1);
    for (std::size_t i = 0; i < pasted.size();) {
        const auto lead = static_cast<unsigned char>(pasted[i]);
        // The high bits of the lead byte give the length: 110 starts two bytes, 1110 three and
        // 11110 four. A stray continuation byte or other odd lead counts as one, so the loop
        // always moves on.
        const std::size_t n = lead < 0x80         ? 1
                              : (lead >> 5) == 6  ? 2
                              : (lead >> 4) == 14 ? 3
                              : (lead >> 3) == 30 ? 4
                                                  : 1;
        // The mask drops the length bits: n = 2 keeps five bits, n = 3 four and n = 4 three. For
        // "é" (C3 A9), C3 gives 3, and 3 << 6 joined with 29 hex makes E9 hex, its code point.
        char32_t c = n == 1 ? lead : lead & (0x7F >> n);
        // The test of i + k stops a sequence cut short at the end of the text from being read past
        // its last byte.
        for (std::size_t k = 1; k < n && i + k < pasted.size(); ++k) c = (c << 6) | (pasted[i + k] & 0x3F);
        (void)edit_line(text, cursor, all, KeyPress{K::Char, c, 0});
        i += n;
    }
}

// Two states share this box: the entry being edited, and the overwrite question. `box` lies inside
// app.dialog, so nothing may use it after a call that closes or replaces the dialog.
void naming_key(App& app, Dialog::Naming& box, KeyPress press) {
    // While the question is open the text must stay as it was asked about, so every key but Enter
    // and Escape is dropped.
    if (box.overwrite) {
        if (press.key == K::Enter) app.confirm_dialog();
        if (press.key == K::Escape) app.run_action(Action{Action::CANCEL});
        return;
    }
    // The field goes first and takes every character key; Enter and Escape get past it because
    // edit_line refuses them.
    if (edit_line(box.text, box.cursor, box.all, press)) return;
    if (press.key == K::Enter) app.confirm_dialog();
    if (press.key == K::Escape) app.dialog.reset();
}

// A list move to `target`, stepping over headings in the direction of the move: a
// move that ends on a heading at either end of the list keeps the selection.
void move_to(Dialog::List& list, std::size_t target) {
    // Only the selection is written, and only to a row that is not a heading. With a heading at
    // row 3 and an entry at row 4, Down from row 2 aims at 3 and lands on 4. With a heading at row
    // 0, Up from row 1 stops at 0 and the selection stays on 1.
    const std::size_t n = list.rows.size();
    if (target >= n) return;  // an empty list
    if (target > list.selected) {
        while (target + 1 < n && is_heading(list.rows[target])) ++target;
    } else {
        while (target > 0 && is_heading(list.rows[target])) --target;
    }
    if (!is_heading(list.rows[target])) list.selected = target;
}

// Each move works out a target clamped to the list and leaves the headings to move_to. Choosing
// goes through app.confirm_dialog, so `list` may be gone afterwards and each case returns at once.
void list_key(App& app, Dialog::List& list, KeyPress press) {
    const std::size_t n = list.rows.size(), s = list.selected;
    // Without the test, n - 1 would wrap round to a huge index for an empty list. With 0, move_to
    // sees a target not below n and does nothing.
    const std::size_t last = n > 0 ? n - 1 : 0;
    switch (press.key) {
        case K::Up: move_to(list, s > 0 ? s - 1 : 0); return;
        case K::Down: move_to(list, std::min(s + 1, last)); return;
        // A page is ten rows, headings included. The comparison comes before the subtraction
        // because the index is unsigned: from row 7 the target is 0.
        case K::PageUp: move_to(list, s > 10 ? s - 10 : 0); return;
        case K::PageDown: move_to(list, std::min(s + 10, last)); return;
        case K::Home:
            // The search skips a heading at the top; a list of nothing but headings keeps its
            // selection.
            for (std::size_t i = 0; i < n; ++i)
                if (!is_heading(list.rows[i])) {
                    list.selected = i;
                    break;
                }
            return;
        case K::End:
            // `i` runs one above the row it tests, so the unsigned counter can stop at 0 after row
            // 0 has been tried.
            for (std::size_t i = n; i > 0; --i)
                if (!is_heading(list.rows[i - 1])) {
                    list.selected = i - 1;
                    break;
                }
            return;
        case K::Enter: app.confirm_dialog(); return;
        case K::Escape: app.run_action(Action{Action::CANCEL}); return;
        case K::Char:
            // Letters jump through the list by the window's own key handling.
            if (press.ch == U' ')
                app.confirm_dialog();
            else if (list.kind == ListKind::Help && press.ch == U'a')
                app.run_action(Action{Action::ABOUT});
            return;
        default: return;
    }
}

// `box` is a copy on purpose: the app calls below may close or replace the dialog while the key is
// being handled. Slot, row and column are changed in the copy and stored at the end.
void slots_key(App& app, Dialog::Slots box, KeyPress press) {
    using E = LayerEdit::Kind;
    auto edit = [&](E kind, int value) { app.layer_edit(LayerEdit{kind, static_cast<std::int8_t>(value)}); };
    // Zero for keys that are not characters, so the comparisons with letters and digits below fail
    // for them.
    const auto ch = press.key == K::Char ? press.ch : 0;
    if (press.key == K::Escape || ch == U'k' || ch == U'q') {
        app.dialog.reset();
        return;
    }
    // Keys 1 to 4 become slots 0 to 3.
    if (ch >= U'1' && ch <= U'4') {
        box.slot = static_cast<std::size_t>(ch - U'1');
    } else if (ch == U'l') {
        app.toggle_layer(box.slot);
    } else if (press.key == K::Up) {
        box.row = box.row > 0 ? box.row - 1 : 0;
    } else if (press.key == K::Down) {
        // Rows 0 to 4 are on, level, octave, delay and all channels; rows 5 and 6 hold sixteen
        // channels, eight to a row.
        box.row = std::min<std::size_t>(box.row + 1, 6);
    } else if (press.key == K::Left || press.key == K::Right) {
        const int d = press.key == K::Left ? -1 : 1;
        // Rows 0 and 4 are switches, so both arrows send the same edit; rows 1 to 3 send the
        // direction as -1 or 1.
        switch (box.row) {
            case 0: edit(E::On, 0); break;
            case 1: edit(E::Level, d); break;
            case 2: edit(E::Octave, d); break;
            case 3: edit(E::Delay, d); break;
            case 4: edit(E::AllChannels, 0); break;
            // Worked out as int so that Left at column 0 gives -1 and clamps to 0; the unsigned
            // column would wrap round.
            default: box.column = static_cast<std::size_t>(std::clamp(static_cast<int>(box.column) + d, 0, 7)); break;
        }
    } else if (press.key == K::Enter || ch == U' ') {
        switch (box.row) {
            case 0: edit(E::On, 0); break;
            case 4: edit(E::AllChannels, 0); break;
            case 5: edit(E::Channel, static_cast<int>(box.column)); break;
            // The second row of channels starts at 8: column 3 here is channel 11, counted from 0.
            case 6: edit(E::Channel, static_cast<int>(box.column) + 8); break;
            default:
                // On the level, octave and delay rows Enter sends Close, while Space has nothing
                // to switch and does nothing.
                if (press.key == K::Enter) edit(E::Close, 0);
                break;
        }
    } else {
        return;
    }
    // Stored only while a slots box is still open; otherwise a box that one of the calls above
    // closed would come back, or another dialog would be overwritten.
    if (app.dialog && std::holds_alternative<Dialog::Slots>(app.dialog->kind)) app.dialog = Dialog{box};
}

// Up and Down hand each change to the app at once, so Enter has only to close the box, while
// Escape needs app.cancel_curve.
void curve_key(App& app, Dialog::Curve& box, KeyPress press, bool fine) {
    const auto ch = press.key == K::Char ? press.ch : 0;
    switch (press.key) {
        case K::Left: box.bar = box.bar > 0 ? box.bar - 1 : 0; return;
        case K::Right: box.bar = std::min<std::size_t>(box.bar + 1, 7); return;
        case K::Up:
        case K::Down: {
            // Needs box.param to be a name that Params::index finds, since the result is used
            // directly as a table index.
            const auto& row = rhombel_core::params::TABLE[*Params::index(box.param)];
            // The plain arrows move five steps; `fine` or Shift moves one. Where curve_step gives
            // 0.1, a press changes the bar by 0.5 or by 0.1.
            const double step = curve_step(row.min, row.max) * (fine || (press.mods & SHIFT) ? 1 : 5);
            // Stays 0 when the parameter has no curve yet, so the first press starts from no
            // offset.
            double offset = 0;
            for (const auto& [name, bars] : app.params.curves())
                if (name == box.param) offset = bars[std::min<std::size_t>(box.bar, 7)];
            // The name is copied because `box` lives in app.dialog, which the call could change
            // while still reading it.
            const std::string param = box.param;
            app.set_curve_bar(param, box.bar, offset + (press.key == K::Up ? step : -step));
            return;
        }
        case K::Enter: app.dialog.reset(); return;
        case K::Escape: app.cancel_curve(); return;
        case K::Backspace:
        case K::Delete: app.run_action(Action{Action::NO_CURVE}); return;
        default:
            if (ch == U'f') app.run_action(Action{Action::NO_CURVE});
            return;
    }
}

// The Make video box's other keys: Ctrl+C on the saved panel, Tab to the next field,
// editing in a text field, and the position slider's arrows, Home and End.
void video_key(App& app, video::hand::VideoBox& box, KeyPress press) {
    using video::hand::Focus;
    // On the saved panel only the copy shortcut works. Both cases of the letter are accepted, as
    // Shift or Caps Lock may turn it into a capital.
    if (auto* saved = std::get_if<video::hand::Saved>(&box.stage)) {
        if (press.key == K::Char && (press.ch == U'c' || press.ch == U'C') && (press.mods & CTRL))
            video::hand::copy_path(saved->path, box.copy_state, app.now());
        return;
    }
    if (!std::holds_alternative<video::hand::Choosing>(box.stage)) return;
    if (press.key == K::Tab) {
        // The slider is a stop for Tab only when there is both a preview and a picture; otherwise
        // Tab goes between the two text fields.
        const bool slider = box.preview.has_value() && box.choices.picture.has_value();
        switch (box.focus) {
            case Focus::Title: box.focus = Focus::Second; break;
            case Focus::Second: box.focus = slider ? Focus::Position : Focus::Title; break;
            default: box.focus = Focus::Title; break;
        }
        // The caret goes to the end of the field that gains the focus, as the old one belonged to
        // another text. For the slider the value comes from the title, but its keys don't read it.
        box.caret = char_count(box.focus == Focus::Second ? box.choices.second : box.title);
        box.all = false;
        return;
    }
    if (box.focus == Focus::Position) {
        // The keys are only recorded here, not applied to the position. Up and down are counters,
        // so several presses before they are read add up.
        auto& p = box.presses;
        switch (press.key) {
            case K::Right:
            case K::Down: ++p.up; break;
            case K::Left:
            case K::Up: ++p.down; break;
            case K::Home: p.home = true; break;
            case K::End: p.end = true; break;
            default: break;
        }
        return;
    }
    if (box.focus != Focus::Title && box.focus != Focus::Second) return;
    (void)edit_line(box.focus == Focus::Title ? box.title : box.choices.second, box.caret, box.all, press);
}

}  // namespace

// Passes the key to the handler of the open dialog's kind, and each branch returns, so one press
// reaches one box. The handlers get references into app.dialog, except slots_key, which takes a
// copy.
void box_key(App& app, KeyPress press, bool fine) {
    if (!app.dialog) return;
    Dialog& d = *app.dialog;
    if (auto* naming = std::get_if<Dialog::Naming>(&d.kind)) return naming_key(app, *naming, press);
    if (auto* list = std::get_if<Dialog::List>(&d.kind)) return list_key(app, *list, press);
    if (auto* slots = std::get_if<Dialog::Slots>(&d.kind)) return slots_key(app, *slots, press);
    if (auto* curve = std::get_if<Dialog::Curve>(&d.kind)) return curve_key(app, *curve, press, fine);
    if (std::holds_alternative<Dialog::Compare>(d.kind)) {
        if (press.key == K::Escape || press.key == K::Enter)
            app.end_compare();
        else if (press.key == K::Tab)
            app.run_action(Action{Action::COMPARE_HEAR});
        else if (press.key == K::Char && press.ch == U' ')
            app.run_action(Action{Action::PLAY});
        return;
    }
    if (auto* video_box = std::get_if<Dialog::Video>(&d.kind)) {
        // False also when the dialog has no box yet, so Escape then sends BOX_CLOSE and the other
        // keys do nothing.
        const bool choosing = video_box->box && std::holds_alternative<video::hand::Choosing>(video_box->box->stage);
        if (press.key == K::Enter && choosing) {
            app.video_box(video::hand::BOX_MAKE);
        } else if (press.key == K::Escape) {
            app.video_box(choosing ? video::hand::BOX_CANCEL : video::hand::BOX_CLOSE);
        } else if (video_box->box) {
            // Enter outside the choosing stage comes here too, and video_key ignores it.
            video_key(app, *video_box->box, press);
        }
        return;
    }
    if (auto* saved = std::get_if<Dialog::AudioSaved>(&d.kind)) {
        if (press.key == K::Escape)
            app.dialog.reset();
        else if (press.key == K::Char && (press.ch == U'c' || press.ch == U'C') && (press.mods & CTRL))
            video::hand::copy_path(saved->path.string(), saved->copy, app.now());
        return;
    }
    if (std::holds_alternative<Dialog::Question>(d.kind)) {
        if (press.key == K::Enter) app.confirm_dialog();
        if (press.key == K::Escape) app.dialog.reset();
        return;
    }
    // About.
    if (press.key == K::Escape || press.key == K::Enter) app.run_action(Action{Action::CANCEL});
}

// Pasted text goes to the field with the focus, along the same path as typing, so it replaces a
// selected text. With no such field open it is dropped.
void box_paste(App& app, std::string_view text) {
    if (!app.dialog) return;
    if (auto* naming = std::get_if<Dialog::Naming>(&app.dialog->kind)) {
        // No paste while the overwrite question is open, for the same reason that naming_key stops
        // editing then.
        if (!naming->overwrite) paste_line(naming->text, naming->cursor, naming->all, text);
        return;
    }
    const auto* video = std::get_if<Dialog::Video>(&app.dialog->kind);
    if (video == nullptr || !video->box || !std::holds_alternative<video::hand::Choosing>(video->box->stage)) return;
    video::hand::VideoBox& box = *video->box;
    using video::hand::Focus;
    // With the focus on the slider there is no text to paste into.
    if (box.focus == Focus::Title || box.focus == Focus::Second)
        paste_line(box.focus == Focus::Title ? box.title : box.choices.second, box.caret, box.all, text);
}

}  // namespace rhombel::live::gui
