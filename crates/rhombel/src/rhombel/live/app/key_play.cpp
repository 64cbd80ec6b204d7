// The on-screen keyboard: one held key at a time, to the player or out through thru.
#include <algorithm>
#include <bit>

#include "rhombel/live/app/app.hpp"

namespace rhombel::live {

using rhombel_core::midi::EventKind;

// The lock is held for the whole send, so the port cannot be swapped or closed meanwhile by code
// that takes the same lock. Without a port the message is dropped.
void App::thru_send(midiout::ThruPort& port, std::array<std::uint8_t, 3> bytes) {
    std::lock_guard lock(port.lock);
    if (port.port) (void)port.port->send(bytes);
}

void App::hold_key_at(bool press, std::uint8_t note, std::uint8_t velocity) {
    if (!player) return;
    // A note-on of velocity 0 means note-off in MIDI, so a press is at least 1.
    std::uint8_t v = std::clamp<std::uint8_t>(velocity, 1, 127);
    if (press && player->velocities->for_all.load(std::memory_order_relaxed) != 0) v = player->velocities->apply(v);
    const std::uint64_t t = player->clock->now() + player->ahead;
    if (held) player->live_take->played(t, EventKind::NoteOff(held_key));
    if (press) player->live_take->played(t, EventKind::NoteOn(note, v));

    bool open = false;
    {
        // Only looked at here and unlocked at once: thru_send takes the same lock itself.
        std::lock_guard lock(thru->lock);
        open = thru->port != nullptr;
    }
    if (open) {
        if (held) thru_send(*thru, {0x80, held_key, 0});
        held = false;
        if (press) {
            thru_send(*thru, {0x90, note, v});
            held = true;
            held_key = note;
        }
        return;
    }

    const std::uint64_t at = player->clock->now() + player->ahead;
    // The edited slot sounds if it is on, else the first one that is; with none on, the edited one
    // stays.
    std::size_t s = slot;
    if (!slot_on[slot])
        if (const auto on = std::find(slot_on.begin(), slot_on.end(), true); on != slot_on.end())
            s = static_cast<std::size_t>(on - slot_on.begin());
    const std::uint16_t m = mix[s].channels;
    // The lowest channel in the mask: 0x0024 has bits 2 and 5 set and gives 2. No bits or all bits
    // mean channel 0; counting the zeros of 0 would give 16, which is no channel.
    const auto channel = m == 0 || m == 0xFFFF ? std::uint8_t{0} : static_cast<std::uint8_t>(std::countr_zero(m));
    const bool was_held = held;
    held = false;
    if (was_held) {
        (void)player->events.send(player::TimedEvent{at, channel, EventKind::NoteOff(held_key)});
        released_keys.emplace_back(held_key, at);
    }
    if (press) {
        // Pressed again, the key is no longer one that was let go.
        std::erase_if(released_keys, [&](const auto& k) { return k.first == note; });
        (void)player->events.send(player::TimedEvent{at, channel, EventKind::NoteOn(note, v)});
        held = true;
        held_key = note;
    }
}

}  // namespace rhombel::live
