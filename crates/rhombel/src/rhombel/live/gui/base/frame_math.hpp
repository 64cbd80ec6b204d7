#pragma once
// The frame step's arithmetic, apart from the toolkit so that tests reach it: the window
// scale, the wheel steps, the key translation and the repaint pace. Any thread; pure.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "rhombel/live/key_press.hpp"

namespace rhombel::live::gui {

// Pixels per point for a window of `width` x `height` physical pixels: the design size
// 1600 x 992 (938 in a host) fits, clamped to 0.4 .. 4.0.
[[nodiscard]] float target_scale(float width, float height, bool host) noexcept;

// The desktop window's smallest inner size in pixels: every label of the screen and its
// boxes fits whole at its zoom, and it fits a 1366 x 768 screen under a panel and a title bar.
inline constexpr float MIN_WINDOW_WIDTH = 1120;
inline constexpr float MIN_WINDOW_HEIGHT = 680;

// The scale to use now: `target` when it differs from `current` by more than 0.002,
// else `current`.
[[nodiscard]] float next_scale(float current, float target) noexcept;

// The frame's wheel sum as steps: rounded half away from zero (saturating) from 0.5 up,
// else +1 or -1 by its sign when nonzero, else 0.
[[nodiscard]] std::int32_t wheel_steps(double sum) noexcept;

// The toolkit keys the frame step translates, apart from the window library's codes.
enum class RawKey : std::uint8_t {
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
    Q,
    R,
    C,
    A,
    Other,
};

// The press a key-down event becomes, or none: Enter is dropped while a box button
// holds the focus; Q, R, C and A count only with Ctrl held (as the characters "q", "r",
// "c" and "a": the window system gives no text for a letter typed with Ctrl).
[[nodiscard]] std::optional<KeyPress> translate_key(RawKey key, std::uint8_t mods, bool focus_held) noexcept;

// A control character: below U+0020, or U+007F to U+009F.
[[nodiscard]] bool is_control(char32_t c) noexcept;

// What the frame reads to tell whether something on the screen moves.
struct Motion {
    std::uint64_t voices = 0;            // voices sounding
    std::uint8_t take_state = 0;         // the player's take: 0 idle, 1 armed, 2 recording
    float meter = 0;                     // the larger of the two meters' levels, linear
    bool file_playing = false;           // a MIDI file is open and its transport runs
    bool building = false;               // an engine build is in flight
    bool rendering = false;              // the file is being rendered to audio
    bool video = false;                  // a video job runs
    bool rebuild_due = false;            // a rebuild is scheduled
    std::array<float, 4> slot_lights{};  // each slot's light now, 0..1
};

// Whether anything of `m` moves: sounding voices, a take armed or recording, a meter above
// 0.0001, a file playing, a build, render, video or rebuild under way, a slot light on.
[[nodiscard]] bool moves(const Motion& m) noexcept;

// The window's repaint wait in milliseconds: 33 while something moves (200 with
// RHOMBEL_TEST_NO_REDRAW set to exactly "1"), else 200.
[[nodiscard]] int repaint_ms(bool moving, bool test_no_redraw) noexcept;

// The wait for the next frame at `now`, in milliseconds: what is left of a repaint after
// `repaint_ms` counted from the frame's start `started` (rounded to the nearest
// millisecond), 0 when the frame took that long or longer. A frame that takes 13 ms of a
// 33 ms repaint waits 20 ms, so frames come every 33 ms while their work allows.
[[nodiscard]] int wait_ms(std::chrono::steady_clock::time_point started, std::chrono::steady_clock::time_point now,
                          int repaint_ms) noexcept;

// The delay as the top bar shows it: milliseconds with at most one decimal, "20 ms",
// "27.2 ms".
[[nodiscard]] std::string delay_text(double seconds);

}  // namespace rhombel::live::gui
