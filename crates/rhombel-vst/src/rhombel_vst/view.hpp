#pragma once
// The instrument's editor: the view object the edit controller hands the host, and the
// X11 child window it makes inside the host's window, with a GLX context of its own and
// the toolkit's context and painter. The host's run loop drives it: a 15 ms timer and
// the display connection's file descriptor. Everything here runs on the host's UI thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "rhombel_vst/plugin.hpp"
#include "rhombel_vst/vst3/view.hpp"

struct ImGuiContext;

namespace rhombel_vst::view {

using Clock = std::chrono::steady_clock;

// The view's size when createView makes it, pixels.
inline constexpr std::int32_t FIRST_WIDTH = 1200, FIRST_HEIGHT = 704;
// The timer period asked of the host's run loop, milliseconds.
inline constexpr std::uint64_t TICK_MS = 15;

// The logical keys the child window queues.
enum class Key : std::uint8_t {
    Backspace,
    Tab,
    Enter,
    Escape,
    Space,
    PageUp,
    PageDown,
    End,
    Home,
    Left,
    Up,
    Right,
    Down,
    Delete,
    R,
    A,
    F1,
    F2,
};

// One queued input record.
struct In {
    enum class Kind : std::uint8_t { Move, Button, Wheel, Leave, Key, Text };
    Kind kind = Kind::Move;
    float x = 0, y = 0;  // Move, Button: pixels in the child window
    int button = 0;      // 0 primary, 1 secondary, 2 middle
    bool pressed = false;
    float lines = 0;  // Wheel: positive away from the user
    bool alt = false;
    view::Key key = view::Key::Escape;
    std::string text;  // Text: one character, UTF-8
};

// The input records of one X key press or release: `keysym` is the key's unshifted
// symbol, `typed` the symbol the keyboard map gives with the modifiers (for the text).
// Control, Alt and Shift are the event's modifier state.
[[nodiscard]] std::deque<In> key_records(unsigned long keysym, unsigned long typed, bool pressed, bool ctrl, bool alt);

// The size a host may give the view: width within 640..6400, height
// round(938 x width / 1600); the top-left corner stays.
void constrain(vst3::ViewRect& rect) noexcept;

using KeptRef = std::shared_ptr<Locked<std::optional<Kept>>>;
using HostRef = std::shared_ptr<Locked<Host>>;

// Sets the GUI's fit level: 1 for level 0, else the smaller of level and 3.
void fit_level(Locked<std::optional<Kept>>& kept, std::uint8_t level);

class View;
struct Window;

// Tells the host that the sound was edited: flips "Sound edited", marks the project
// dirty (when the handler offers it) and sends the value inside a begin/end edit pair.
// No lock is held while the handler is called.
void tell_edit(Locked<Host>& host);

class View final : public vst3::IPlugView {
public:
    View(KeptRef kept, HostRef host);
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    std::uint32_t addRef() override;
    std::uint32_t release() override;
    vst3::tresult isPlatformTypeSupported(vst3::FIDString type) override;
    vst3::tresult attached(void* parent, vst3::FIDString type) override;
    vst3::tresult removed() override;
    vst3::tresult onWheel(float distance) override;
    vst3::tresult onKeyDown(vst3::char16 key, std::int16_t keyCode, std::int16_t modifiers) override;
    vst3::tresult onKeyUp(vst3::char16 key, std::int16_t keyCode, std::int16_t modifiers) override;
    vst3::tresult getSize(vst3::ViewRect* size) override;
    vst3::tresult onSize(vst3::ViewRect* newSize) override;
    vst3::tresult onFocus(vst3::TBool state) override;
    vst3::tresult setFrame(vst3::IPlugFrame* frame) override;
    vst3::tresult canResize() override;
    vst3::tresult checkSizeConstraint(vst3::ViewRect* rect) override;

    // The resize request a frame posts when the GUI's sliders setting changed.
    void resize_request();

    KeptRef kept;
    HostRef host;
    Window* window = nullptr;
    std::int32_t width = FIRST_WIDTH, height = FIRST_HEIGHT;
    vst3::IPlugFrame* frame = nullptr;
    bool frame_borrowed = false;

private:
    ~View();
    std::atomic<std::uint32_t> refs_{1};
};

}  // namespace rhombel_vst::view
