#pragma once
// A key press as the application takes it, apart from any window library: what the
// window, the plug-in's frame and the tests hand to the shortcut handler. Plain value.
#include <cstdint>

namespace rhombel::live {

// Modifier bits handed on with a key press.
inline constexpr std::uint8_t SHIFT = 1, CTRL = 2, ALT = 4;

// A key press of the program's own (the shortcut handler's input).
struct KeyPress {
    enum class Key : std::uint8_t {
        Backspace,
        Enter,
        Left,
        Right,
        Up,
        Down,
        Home,
        End,
        PageUp,
        PageDown,
        Tab,
        Delete,
        F1,
        F2,
        F5,
        F6,
        Escape,
        Char,
    };
    Key key = Key::Char;
    char32_t ch = 0;  // the character of a Char press
    std::uint8_t mods = 0;
    bool operator==(const KeyPress&) const = default;
};

}  // namespace rhombel::live
