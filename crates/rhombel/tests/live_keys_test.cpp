// The live program's keys: which press becomes which Action with no box open, the
// presses that act directly, and the keys of the list, naming and slot settings boxes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/threaded.hpp"
#include "rhombel/live/app/app.hpp"
#include "rhombel/live/key_press.hpp"
#include "rhombel/presets/presets.hpp"

namespace rhombel::live {
namespace {

using K = KeyPress::Key;

KeyPress ch(char32_t c, std::uint8_t mods = 0) { return KeyPress{K::Char, c, mods}; }
// The character is 0 for these presses, so a failure message that prints just the character shows
// 0.
KeyPress key(K k, std::uint8_t mods = 0) { return KeyPress{k, 0, mods}; }

// The hook copies the Actions the App hands on into `seen`. The slot, the mode and the selection
// carry over from press to press within a test; press() clears just `seen` and the box.
class ShortcutKeys : public ::testing::Test {
protected:
    ShortcutKeys() {
        Hooks hooks;
        hooks.action_seen = [this](const Action& a) { seen.push_back(a); };
        hooks.layers = [](LayerOp) {};
        app = App::detached(*player_preset("default"), "Vororor Ida", 48000, std::move(hooks));
    }
    // The Actions one press hands on, with no box open.
    std::vector<Action> press(KeyPress p) {
        seen.clear();
        // An earlier press may have opened a box, which would take this key in place of the
        // shortcuts.
        app->dialog.reset();
        app->key(p);
        return seen;
    }
    void list(std::vector<Row> rows, std::size_t selected, ListKind kind = ListKind::Presets) {
        Dialog::List l;
        l.rows = std::move(rows);
        l.selected = selected;
        l.kind = kind;
        app->dialog = Dialog{l};
    }
    // Needs the box that list() opened: press() closes it, and std::get throws when the box is of
    // another kind.
    std::size_t selected_row() const { return std::get<Dialog::List>(app->dialog->kind).selected; }

    // Declared before `app` and so destroyed after it: the hook writes here through `this`, and
    // must find the vector alive as long as the App exists.
    std::vector<Action> seen;
    std::unique_ptr<App> app;
};

THREADED_TEST_F(ShortcutKeys, EachShortcutHandsItsAction) {
    // Slots count from 0, so this is the third. The 2 expected for l, k, 5 and % is this edited
    // slot, while 1, 4 and the shifted digits name their own. The pound and section signs are
    // Shift+3 on British and German keyboards, and the double quote is Shift+2, hence slots 2 and
    // 1.
    app->slot = 2;
    struct Case {
        KeyPress press;
        std::uint8_t code;
        std::size_t slot;
        double value;
    };
    // The presses that carry the edited slot come before those that change it.
    const Case cases[] = {
        {ch(U'l'), 48, 2, 0},
        {ch(U'k'), 49, 2, 0},
        {key(K::Enter), 45, 0, 0},
        {key(K::PageUp, ALT), 29, 0, 0},
        {key(K::PageDown, ALT | SHIFT), 30, 0, 0},
        {key(K::F1), 17, 0, 0},
        {key(K::F2), 25, 0, 0},
        {key(K::F5), 6, 0, 0},
        {ch(U' '), 6, 0, 0},
        {ch(U'p'), 0, 0, 0},
        {ch(U's'), 1, 0, 0},
        {ch(U'm'), 2, 0, 0},
        {ch(U'O', SHIFT), 4, 0, 0},
        {ch(U'o'), 5, 0, 0},
        {ch(U'x'), 7, 0, 0},
        {ch(U'['), 11, 0, 0},
        {ch(U']'), 12, 0, 0},
        {ch(U'r'), 13, 0, 0},
        {ch(U'r', CTRL), 15, 0, 0},
        {ch(U'R', SHIFT), 14, 0, 0},
        {ch(U'q', CTRL), 16, 0, 0},
        {ch(U'q', CTRL | SHIFT), 16, 0, 0},
        {ch(U'?'), 17, 0, 0},
        {ch(U'h'), 17, 0, 0},
        {ch(U'v'), 18, 0, 0},
        {ch(U'd'), 19, 0, 0},
        {ch(U'u'), 20, 0, 0},
        {ch(U'b'), 21, 0, 0},
        {ch(U'a'), 26, 0, 0},
        {ch(U'f'), 27, 0, 0},
        {ch(U'P', SHIFT), 28, 0, 0},
        {ch(U'-'), 31, 0, 0},
        {ch(U'+'), 32, 0, 0},
        {ch(U'='), 32, 0, 0},
        {ch(U'5'), 35, 2, 0},
        {ch(U'%'), 36, 2, 0},
        {ch(U'w'), 37, 0, 0},
        {ch(U'W'), 38, 0, 0},
        {ch(U'z'), 40, 0, 0},
        {ch(U'n'), 43, 0, 0},
        {ch(U'c'), 44, 0, 0},
        {ch(U','), 46, 0, -5},
        {ch(U'.'), 46, 0, 5},
        {ch(U'1'), 47, 0, 0},
        {ch(U'4'), 47, 3, 0},
        {ch(U'3', SHIFT), 54, 2, 0},
        {ch(U'!', SHIFT), 54, 0, 0},
        {ch(U'@', SHIFT), 54, 1, 0},
        {ch(U'#'), 54, 2, 0},
        {ch(U'$'), 54, 3, 0},
        {ch(U'\u00A3', SHIFT), 54, 2, 0},
        {ch(U'"', SHIFT), 54, 1, 0},
        {ch(U'\u00A7', SHIFT), 54, 2, 0},
    };
    for (const Case& c : cases) {
        const auto got = press(c.press);
        // An assertion, as got[0] below would read past the end of an empty vector.
        ASSERT_EQ(got.size(), 1u) << "char " << static_cast<std::uint32_t>(c.press.ch) << " key "
                                  << static_cast<int>(c.press.key);
        EXPECT_EQ(got[0].code, c.code) << static_cast<std::uint32_t>(c.press.ch);
        EXPECT_EQ(got[0].slot, c.slot) << static_cast<std::uint32_t>(c.press.ch);
        EXPECT_EQ(got[0].value, c.value) << static_cast<std::uint32_t>(c.press.ch);
    }
}

TEST_F(ShortcutKeys, PressesThatDoNothing) {
    const KeyPress none[] = {ch(U'q'),    key(K::Escape), key(K::PageUp),  key(K::PageDown),  key(K::Home),
                             key(K::End), key(K::Tab),    key(K::Delete),  key(K::Backspace), key(K::F6),
                             ch(U'"'),    ch(U'\u00A7'),  ch(U'Z', SHIFT), ch(U'g'),          ch(U'~')};
    for (const KeyPress& p : none) {
        EXPECT_TRUE(press(p).empty()) << static_cast<std::uint32_t>(p.ch) << " " << static_cast<int>(p.key);
        EXPECT_FALSE(app->quit);
        EXPECT_FALSE(app->dialog);
    }
    // Read after the loop: one of the presses above leaves this text, and those that follow it
    // must not replace it.
    EXPECT_EQ(app->status, "This slider takes no curve along the keyboard; no slider takes one yet.");
}

TEST_F(ShortcutKeys, CtrlEscapeAndCtrlCEndAtOnceExceptInAHost) {
    for (const KeyPress p : {key(K::Escape, CTRL), ch(U'c', CTRL)}) {
        app->quit = false;
        app->output_mode = player::SILENT;
        EXPECT_TRUE(press(p).empty());
        EXPECT_TRUE(app->quit);
        app->output_mode = player::HOST;
        EXPECT_TRUE(press(p).empty());
        // quit is still true from the SILENT press and the test does not reset it, so this holds
        // because the press in a host sets it back to false.
        EXPECT_FALSE(app->quit);
    }
    // In a host Ctrl+Q does nothing either.
    EXPECT_TRUE(press(ch(U'q', CTRL)).empty());
}

TEST_F(ShortcutKeys, ArrowsMoveTheSelectionAndTheSlider) {
    app->sliders = 2;  // 15 sliders shown
    app->selected_slider = 0;
    (void)press(key(K::Up));
    EXPECT_EQ(app->selected_slider, 0u);
    // Twenty presses are more than the 14 steps from the first slider to the last, so the
    // selection must stop at index 14 and not wrap to 0.
    for (int i = 0; i < 20; ++i) (void)press(key(K::Down));
    EXPECT_EQ(app->selected_slider, 14u);
    app->sliders = 1;
    app->selected_slider = 0;
    (void)press(key(K::Down));
    EXPECT_EQ(app->selected_slider, 0u);

    app->sliders = 3;
    app->selected_slider = 0;  // drum_hardness, 0..1
    const double start = app->params.get("drum_hardness");
    (void)press(key(K::Right));
    // A plain arrow moves by 5% of the range, 0.05 here. Shift makes it 1%, so the value falls
    // back to start + 0.04, and with `fine` on a plain arrow moves by 1% as well.
    EXPECT_NEAR(app->params.get("drum_hardness"), start + 0.05, 1e-9);
    (void)press(key(K::Left, SHIFT));
    EXPECT_NEAR(app->params.get("drum_hardness"), start + 0.04, 1e-9);
    app->fine = true;
    (void)press(key(K::Left));
    EXPECT_NEAR(app->params.get("drum_hardness"), start + 0.03, 1e-9);
}

TEST_F(ShortcutKeys, LettersFindTheNextRowBeginningWithThem) {
    // The mark in front, round brackets with or without a bullet, is skipped, so the letter is
    // matched against the name.
    list({{"r", "(\xE2\x80\xA2) Rock"}, {"s", "( ) Studio"}, {"w", "( ) Swing"}}, 0);
    app->preset_by_letter(U's');
    EXPECT_EQ(selected_row(), 1u);
    // Case doesn't count, and the search starts below the current row: from Studio at 1 to Swing
    // at 2, then round the end to Studio again.
    app->preset_by_letter(U'S');
    EXPECT_EQ(selected_row(), 2u);
    app->preset_by_letter(U's');
    EXPECT_EQ(selected_row(), 1u);
    app->preset_by_letter(U'q');  // no row: the selection stays
    EXPECT_EQ(selected_row(), 1u);
    // The first row begins with a capital E acute in UTF-8 and the letter typed is the small one,
    // so case is folded beyond ASCII too. The search wraps from row 1 to 0.
    list({{"e", "\xC3\x89tude"}, {"x", "Other"}}, 1);
    app->preset_by_letter(U'\u00E9');
    EXPECT_EQ(selected_row(), 0u);
}

}  // namespace
}  // namespace rhombel::live
