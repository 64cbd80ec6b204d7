// The on-screen keyboard: 88 keys played with the mouse, lit while their notes sound.
#include <imgui.h>

#include <algorithm>
#include <bitset>
#include <cmath>

#include "rhombel/live/gui/gui.hpp"
#include "rhombel/live/gui/screen_parts.hpp"

namespace rhombel::live::gui {
namespace {

// Draws a piano keyboard and turns mouse presses on it into held notes. Drawing and key_at share
// one geometry: white keys p wide, black keys 0.6 p wide and 0.62 of the height, centred on a
// border between whites, so those numbers must change together. Gui::keyboard handles the pointer
// before it gathers the lit notes, so a key pressed in this frame is lit in this frame.
constexpr Colour LIT = rgb(0xC33200);

bool black(int note) {
    const int m = note % 12;
    return m == 1 || m == 3 || m == 6 || m == 8 || m == 10;
}

// The white keys' notes, 21 to 108 (52 keys).
const std::array<std::uint8_t, 52>& whites() {
    // Built once, on the first call. The range 21 to 108 holds exactly 52 white notes; a wider
    // range needs a larger array or the loop writes past its end.
    static const std::array<std::uint8_t, 52> w = [] {
        std::array<std::uint8_t, 52> out{};
        std::size_t i = 0;
        for (int n = 21; n <= 108; ++n)
            if (!black(n)) out[i++] = static_cast<std::uint8_t>(n);
        return out;
    }();
    return w;
}

// The index of the white key just below a black key's note.
std::size_t white_before(int note) {
    // The note must be a black key, as its lower neighbour is then white: 22 looks for 21 and
    // gives index 0.
    const auto& w = whites();
    return static_cast<std::size_t>(std::find(w.begin(), w.end(), note - 1) - w.begin());
}

}  // namespace

KeyHit key_at(Rect k, float p, float x, float y) {
    const float height = k.height();
    // Black keys lie over the whites, so they are tested first; a miss falls through to the white
    // key.
    if (y <= k.top + 0.62f * height) {
        for (int n = 22; n <= 106; ++n) {
            if (!black(n)) continue;
            const float edge = k.left + static_cast<float>(white_before(n) + 1) * p;
            if (x >= edge - 0.3f * p && x <= edge + 0.3f * p) {
                // Velocity grows down the key, from 4 at the top edge to 120 at the key's lower
                // end; halfway gives 62.
                const float v = 4 + 116 * std::clamp((y - k.top) / (0.62f * height), 0.0f, 1.0f);
                return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(std::round(v))};
            }
        }
    }
    // The right edge itself computes index 52, so the index is held at 51.
    const auto i = std::min<std::size_t>(static_cast<std::size_t>(std::max(0.0f, std::floor((x - k.left) / p))), 51);
    const float v = 4 + 116 * std::clamp((y - k.top) / height, 0.0f, 1.0f);
    return {whites()[i], static_cast<std::uint8_t>(std::round(v))};
}

void Gui::keyboard(Ui& ui, Rect r) {
    App& a = *app_;
    const float p = std::min(r.width() / 52, 28.0f);
    const Rect k{r.cx() - 26 * p, r.top, r.cx() + 26 * p, r.bottom};
    const Sense s = sense("keyboard", k);
    const bool inside = ImGui::IsMousePosValid() && pointer_x() >= k.left && pointer_x() <= k.right &&
                        pointer_y() >= k.top && pointer_y() <= k.bottom;
    // While the button is held but the pointer is outside, neither branch runs: the last note
    // stays held until the button is let go.
    if (s.held && inside) {
        const KeyHit hit = key_at(k, p, pointer_x(), pointer_y());
        // Movement within the same key sends nothing, so the note keeps the velocity of its first
        // contact.
        if (!(a.held && a.held_key == hit.note)) {
            a.hold_key_at(true, hit.note, hit.velocity);
            key_held = true;
        }
    } else if (!s.held && key_held) {
        a.hold_key_at(false, 0, 80);
        key_held = false;
    }

    // Lighting.
    std::bitset<128> lit;
    if (a.player && a.player->clock && a.player->keys) {
        const std::uint64_t now = a.player->clock->now();
        // A released key is kept dark until its time has passed, even if the player's keys still
        // report it.
        std::erase_if(a.released_keys, [&](const auto& e) { return e.second <= now; });
        if (!player::KEYS_OFF.load()) {
            lit = a.player->keys->at(now).lit;
            for (const auto& [note, until] : a.released_keys) lit.reset(note);
        }
    }
    // Set last, so the key under the mouse is lit whatever the steps above decided.
    if (a.held) lit.set(a.held_key);

    ImDrawList* d = ui.painter;
    const auto& w = whites();
    for (std::size_t i = 0; i < w.size(); ++i) {
        const float left = k.left + static_cast<float>(i) * p;
        d->AddRectFilled(ImVec2(left, k.top), ImVec2(left + p - 1, k.bottom),
                         (lit[w[i]] ? LIT : rgb(0xE8E8E8)).packed(), 2.0f, ImDrawFlags_RoundCornersBottom);
        if (w[i] % 12 == 0)
            text_at(ui, left + p / 2, k.bottom - 8, Align::Centre, std::to_string(w[i] / 12 - 1), Family::Proportional,
                    10, rgb(0x6E6E6E));
    }
    for (int n = 22; n <= 106; ++n) {
        if (!black(n)) continue;
        const float left = k.left + static_cast<float>(white_before(n) + 1) * p - 0.3f * p;
        d->AddRectFilled(ImVec2(left, k.top), ImVec2(left + 0.6f * p, k.top + 0.62f * k.height()),
                         (lit[static_cast<std::size_t>(n)] ? LIT : rgb(0x141414)).packed(), 2.0f,
                         ImDrawFlags_RoundCornersBottom);
    }
}

}  // namespace rhombel::live::gui
