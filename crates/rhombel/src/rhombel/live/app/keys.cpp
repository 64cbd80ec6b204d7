// The keyboard with no box open: one key press becomes a shortcut; and the lists'
// letter search.
#include <algorithm>
#include <cmath>
#include <locale>

#include "rhombel/live/app/app.hpp"
#include "rhombel/live/key_press.hpp"

namespace rhombel::live {
namespace {

using K = KeyPress::Key;

// The first character of UTF-8 text, or none when it is empty.
std::optional<char32_t> first_char(std::string_view s) {
    if (s.empty()) return std::nullopt;
    const auto b = static_cast<unsigned char>(s[0]);
    // The lead byte's top bits give the length in bytes. For E2 80 A2 that is 3: the mask 0x7F >>
    // 3 keeps 2 of the lead byte, and six bits from each further byte make U+2022.
    const int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    // A byte that cannot start a character, or text cut off inside one, gives U+FFFD; the size
    // test also keeps the loop below from reading past the end.
    if (n == 1 || s.size() < static_cast<std::size_t>(n)) return b < 0x80 ? char32_t{b} : char32_t{0xFFFD};
    char32_t c = b & (0x7F >> n);
    for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
    return c;
}

// Unicode's character classes, whatever the process's own locale is.
const std::locale& unicode() {
    // Made once, at the first call, and kept, so the reference returned stays valid. A system
    // without C.UTF-8 throws here; the classic locale then stands in, and letters beyond ASCII may
    // stay unfolded.
    static const std::locale loc = [] {
        try {
            return std::locale("C.UTF-8");
        } catch (const std::runtime_error&) {
            return std::locale::classic();
        }
    }();
    return loc;
}

// Letters fold to lower case for the list search: A to Z, and from U+00C0 on whatever
// has a single lower-case form.
char32_t fold(char32_t c) {
    // Capitals and small letters lie 32 apart in ASCII: Q is 0x51 and q is 0x71. What lies between
    // Z and U+00C0 is returned as it is.
    if (c >= U'A' && c <= U'Z') return c + 32;
    if (c >= 0xC0) return static_cast<char32_t>(std::tolower(static_cast<wchar_t>(c), unicode()));
    return c;
}

}  // namespace

// Goes by the same fixed locale as fold, so the answer does not change with the user's language
// settings.
bool is_alphanumeric(char32_t c) { return std::isalnum(static_cast<wchar_t>(c), unicode()); }

// True only with a file open, its transport running, its end not reached and no stop set. F5 and
// F6 use it to tell starting from stopping.
bool App::file_playing() const {
    if (!file || !file->transport.cells) return false;
    const player::Transport::Cells& cells = *file->transport.cells;
    return !cells.done.load(std::memory_order_relaxed) &&
           cells.stopped_at.load(std::memory_order_relaxed) == player::Transport::Cells::PLAYING;
}

// Selects the next row that starts with the letter, so pressing it again steps through all such
// rows. With no match the selection stays where it is.
void App::preset_by_letter(char32_t c) {
    if (!dialog) return;
    auto* list = std::get_if<Dialog::List>(&dialog->kind);
    if (!list || list->rows.empty()) return;
    const char32_t want = fold(c);
    const std::size_t n = list->rows.size();
    const std::size_t s = list->selected;
    // Starts one below the selection and wraps, coming to the selected row last: with 5 rows and
    // row 3 selected the order is 4, 0, 1, 2, 3. The return on an empty list above keeps n from
    // being 0 here.
    for (std::size_t k = 1; k <= n; ++k) {
        const std::size_t i = (s + k) % n;
        const Row& row = list->rows[i];
        if (is_heading(row)) continue;
        // The marks of a choice, "(•) " or "( ) ", are skipped so that the name's own first letter
        // counts. The dot takes three bytes in UTF-8, which makes the first mark 6 bytes long.
        std::string_view label = row.text;
        while (label.starts_with("(\xE2\x80\xA2) ")) label.remove_prefix(6);
        while (label.starts_with("( ) ")) label.remove_prefix(4);
        const auto first = first_char(label);
        if (first && fold(*first) == want) {
            list->selected = i;
            return;
        }
    }
}

// Named keys are handled in the first switch and typed characters in the second. Most shortcuts
// become an Action; moving the selection or a slider is done here directly.
void App::key(const KeyPress& p) {
    const bool shift = (p.mods & SHIFT) != 0, ctrl = (p.mods & CTRL) != 0, alt = (p.mods & ALT) != 0;
    const bool host = output_mode == player::HOST;
    // Everything sent through here is reported to the action_seen hook before it runs.
    auto act = [this](std::uint8_t code, std::size_t s = 0, double value = 0) {
        const Action action{code, s, value};
        if (hooks_.action_seen) hooks_.action_seen(action);
        run_action(action);
    };

    if (dialog) return;  // the open box takes the keys (box_key)
    {
        // Plain Esc and plain q are dropped here, so their cases further down are reached only
        // with Ctrl, and in the plug-in they do not quit even then.
        if (p.key == K::Escape && !ctrl) return;
        if (p.key == K::Char && p.ch == U'q' && !ctrl) return;
        switch (p.key) {
            case K::Enter: act(Action::PLAY_FROM_START); return;
            case K::Left:
            case K::Right: {
                const double sign = p.key == K::Left ? -1.0 : 1.0;
                if (shift || fine)
                    nudge(sign);
                else
                    adjust(0.05 * sign);
                return;
            }
            // The index is unsigned, so going up from 0 has to be stopped rather than left to
            // wrap.
            case K::Up: selected_slider = selected_slider > 0 ? selected_slider - 1 : 0; return;
            case K::Down: {
                // Only the sliders shown count. With 8 of them and the last, 7, selected, min(8,
                // 7) stays at 7; with none, n - 1 would wrap, so the index is set to 0.
                const std::size_t n = visible(sliders).size();
                selected_slider = n == 0 ? 0 : std::min(selected_slider + 1, n - 1);
                return;
            }
            case K::PageUp:
                if (alt) act(Action::PREVIOUS_PRESET);
                return;
            case K::PageDown:
                if (alt) act(Action::NEXT_PRESET);
                return;
            case K::F1: act(Action::HELP); return;
            case K::F2: act(Action::NEXT_SLIDERS); return;
            // PLAY both starts and stops, as Space uses it. The tests make F5 only start and F6
            // only stop.
            case K::F5:
                if (!file_playing()) act(Action::PLAY);
                return;
            case K::F6:
                if (file_playing()) act(Action::PLAY);
                return;
            case K::Escape: quit = !host; return;
            case K::Char: break;
            default: return;
        }
        // The character comes as typed, with Shift already in it: o and O are separate cases, and
        // the Shift flag matters only for some keys below.
        switch (p.ch) {
            case U' ': act(Action::PLAY); return;
            case U'p': act(Action::PRESETS); return;
            case U's': act(Action::SAVE_PRESET); return;
            case U'm': act(Action::MIDI_INPUTS); return;
            case U'O': act(Action::OUTPUTS); return;
            case U'o': act(Action::FILES); return;
            case U'x': act(Action::ALL_NOTES_OFF); return;
            case U'[': act(Action::DELAY_SHORTER); return;
            case U']': act(Action::DELAY_LONGER); return;
            case U'r': act(ctrl ? Action::RESET_ALL : Action::RESET_SLIDER); return;
            case U'R': act(Action::RESET_SOUND); return;
            case U'q':
                if (!host) act(Action::QUIT);
                return;
            case U'?':
            case U'h': act(Action::HELP); return;
            case U'v': act(Action::VARY); return;
            case U'd': act(Action::RANDOMIZE); return;
            case U'u': act(Action::UNDO); return;
            case U'b': act(Action::MUTE); return;
            case U'a': act(Action::SELECTIONS, 0); return;
            case U'f': act(Action::FINE); return;
            case U'P': act(Action::DELETE_PRESET); return;
            case U'-': act(Action::VOLUME_DOWN); return;
            case U'+':
            case U'=': act(Action::VOLUME_UP); return;
            case U'5': act(Action::MIDI_OUT, slot); return;
            case U'%': act(Action::MIDI_OUT_PORT, slot); return;
            case U'w': act(Action::RENDER); return;
            case U'W': act(Action::MAKE_VIDEO); return;
            case U'z': act(Action::RECORD); return;
            case U'n': act(Action::FILE_SETTINGS); return;
            case U'c':
                if (ctrl)
                    quit = !host;
                else
                    act(Action::CLEAR_START);
                return;
            case U',': act(Action::SEEK, 0, -5.0); return;
            case U'.': act(Action::SEEK, 0, 5.0); return;
            case U'1':
            case U'2':
            case U'3':
            case U'4':
                // The digit becomes a slot index: 3 gives 2, the third slot.
                act(shift ? Action::COPY_TO_SLOT : Action::EDIT_SLOT, static_cast<std::size_t>(p.ch - U'1'));
                return;
            // Shift with a digit usually arrives as the symbol printed above it, which depends on
            // the keyboard layout: these four are the US ones for 1 to 4, and the pound sign is
            // the British one for 3.
            case U'!': act(Action::COPY_TO_SLOT, 0); return;
            case U'@': act(Action::COPY_TO_SLOT, 1); return;
            case U'#': act(Action::COPY_TO_SLOT, 2); return;
            case U'$': act(Action::COPY_TO_SLOT, 3); return;
            case U'\u00A3': act(Action::COPY_TO_SLOT, 2); return;
            // Above the 2 on British and German keyboards. Some layouts, such as the French, type
            // it without Shift, and then it must not overwrite a slot.
            case U'"':
                if (shift) act(Action::COPY_TO_SLOT, 1);
                return;
            // Above the 3 on German keyboards; elsewhere it can be a key of its own, so Shift is
            // required here too.
            case U'\u00A7':
                if (shift) act(Action::COPY_TO_SLOT, 2);
                return;
            case U'l': act(Action::TOGGLE_LAYER, slot); return;
            case U'k': act(Action::SLOT_SETTINGS, slot); return;
            case U'~': status = "This slider takes no curve along the keyboard; no slider takes one yet."; return;
            default: return;
        }
    }
}

}  // namespace rhombel::live
