#pragma once
// What the compare screen reads from the terminal, in the terminal library's stead.
#include <cstdint>

namespace rhombel::compare {

enum class KeyCode : std::uint8_t {
    Char,  // `ch` holds the character
    Left,
    Right,
    Up,
    Down,
    PageUp,
    PageDown,
    Home,
    End,
    Enter,
    Esc,
    Tab,
    BackTab,
    Other,  // function keys, Delete, Insert, ...
};

enum class KeyKind : std::uint8_t { Press, Repeat, Release };

enum class MouseKind : std::uint8_t { Down, Drag, Up, Moved, Scroll };
enum class Button : std::uint8_t { Left, Right, Middle, None };

// One terminal event: a key, a mouse event, or something the screen ignores (resize,
// focus, pasted text).
struct Input {
    enum class Type : std::uint8_t { Key, Mouse, Other } type = Type::Other;
    KeyCode key = KeyCode::Other;
    char32_t ch = 0;
    KeyKind kind = KeyKind::Press;
    MouseKind mouse = MouseKind::Moved;
    Button button = Button::None;
    std::uint16_t column = 0;
    std::uint16_t row = 0;

    static Input character(char32_t c) { return Input{Type::Key, KeyCode::Char, c}; }
    static Input named(KeyCode k) { return Input{Type::Key, k, 0}; }
    static Input pointer(MouseKind m, Button b, std::uint16_t column, std::uint16_t row) {
        Input in;
        in.type = Type::Mouse;
        in.mouse = m;
        in.button = b;
        in.column = column;
        in.row = row;
        return in;
    }
};

}  // namespace rhombel::compare
