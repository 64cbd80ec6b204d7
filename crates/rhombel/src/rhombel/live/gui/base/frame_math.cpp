/*
 * Turns window sizes, wheel sums, key codes and clock readings into the plain values a frame step
 * acts on. Each function works from its arguments alone and keeps no state, so the caller holds
 * what carries over, such as the scale in use. The results are shaped to chain: target_scale into
 * next_scale, and moves into repaint_ms into wait_ms.
 */
#include "rhombel/live/gui/base/frame_math.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "rhombel_core/numtext.hpp"

namespace rhombel::live::gui {

float target_scale(float width, float height, bool host) noexcept {
    const float reference = host ? 938.0f : 992.0f;
    // The tighter side decides, so the whole design fits: 1280 x 720 outside a host gives min(0.8,
    // 0.726) = 0.726.
    const float s = std::min(width / 1600.0f, height / reference);
    if (!(s >= 0.4f)) return 0.4f;  // a NaN counts as the smallest
    return std::min(s, 4.0f);
}

float next_scale(float current, float target) noexcept {
    // Small differences keep the old scale, because a changed scale makes the font atlas be
    // rebuilt. Drift still counts, as it is measured from the kept scale: 0.726 to 0.727 stays, to
    // 0.729 switches.
    return std::fabs(current - target) > 0.002f ? target : current;
}

std::int32_t wheel_steps(double sum) noexcept {
    if (std::fabs(sum) >= 0.5) {
        const double r = std::round(sum);  // half away from zero
        // Saturates before the cast, since converting a double outside the 32-bit range is
        // undefined.
        if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
            return std::numeric_limits<std::int32_t>::max();
        if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
            return std::numeric_limits<std::int32_t>::min();
        return static_cast<std::int32_t>(r);
    }
    // A slow wheel still moves one step: 0.2 gives 1, where rounding would give 0.
    if (sum > 0) return 1;
    if (sum < 0) return -1;
    return 0;
}

std::optional<KeyPress> translate_key(RawKey key, std::uint8_t mods, bool focus_held) noexcept {
    using K = KeyPress::Key;
    auto press = [mods](K k) { return KeyPress{k, 0, mods}; };
    switch (key) {
        case RawKey::Backspace: return press(K::Backspace);
        case RawKey::Enter:
            if (focus_held) return std::nullopt;
            return press(K::Enter);
        case RawKey::Left: return press(K::Left);
        case RawKey::Right: return press(K::Right);
        case RawKey::Up: return press(K::Up);
        case RawKey::Down: return press(K::Down);
        case RawKey::Home: return press(K::Home);
        case RawKey::End: return press(K::End);
        case RawKey::PageUp: return press(K::PageUp);
        case RawKey::PageDown: return press(K::PageDown);
        case RawKey::Tab: return press(K::Tab);
        case RawKey::Delete: return press(K::Delete);
        case RawKey::F1: return press(K::F1);
        case RawKey::F2: return press(K::F2);
        case RawKey::F5: return press(K::F5);
        case RawKey::F6: return press(K::F6);
        case RawKey::Escape: return press(K::Escape);
        case RawKey::Q:
            if (!(mods & CTRL)) return std::nullopt;
            return KeyPress{K::Char, U'q', mods};
        case RawKey::R:
            if (!(mods & CTRL)) return std::nullopt;
            return KeyPress{K::Char, U'r', mods};
        case RawKey::C:
            if (!(mods & CTRL)) return std::nullopt;
            return KeyPress{K::Char, U'c', mods};
        case RawKey::A:
            if (!(mods & CTRL)) return std::nullopt;
            return KeyPress{K::Char, U'a', mods};
        case RawKey::Other: return std::nullopt;
    }
    return std::nullopt;
}

bool is_control(char32_t c) noexcept { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool moves(const Motion& m) noexcept {
    if (m.voices > 0 || m.take_state != 0 || m.meter > 0.0001f) return true;
    if (m.file_playing || m.building || m.rendering || m.video || m.rebuild_due) return true;
    return std::any_of(m.slot_lights.begin(), m.slot_lights.end(), [](float l) { return l > 0; });
}

int repaint_ms(bool moving, bool test_no_redraw) noexcept { return moving && !test_no_redraw ? 33 : 200; }

int wait_ms(std::chrono::steady_clock::time_point started, std::chrono::steady_clock::time_point now,
            int repaint_ms) noexcept {
    // Fractions are kept until the end: 12.6 ms spent of 33 leaves 20.4, so 20. The clamp needs a
    // repaint_ms of zero or more.
    const double spent = std::chrono::duration<double, std::milli>(now - started).count();
    return static_cast<int>(std::lround(std::clamp(repaint_ms - spent, 0.0, static_cast<double>(repaint_ms))));
}

std::string delay_text(double seconds) {
    // Counts in tenths of a millisecond: 0.0272 s becomes 272, then 27.2. A tiny negative delay
    // rounds to -0, which the next line turns into 0.
    const double tenths = std::round(seconds * 10000.0) / 10.0;
    return rhombel_core::numtext::plain(tenths == 0 ? 0.0 : tenths) + " ms";
}

}  // namespace rhombel::live::gui
