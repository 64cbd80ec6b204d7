/*
 * Carries key entries from the render thread through a lock-free ring to a reader that keeps them
 * pending until their time comes. Dropped entries only raise a flag, which the next read answers
 * by clearing keys and pedals.
 */
#include "rhombel/player/keys.hpp"

namespace rhombel::player {

Keys::Keys() : ring_(CAPACITY) {}

void Keys::send(KeyEntry entry) noexcept {
    if (KEYS_OFF.load(std::memory_order_relaxed)) return;
    std::unique_lock lock(producer_, std::try_to_lock);
    if (!lock.owns_lock() || !ring_.push(entry)) lost.store(true, std::memory_order_release);
}

Heard Keys::at(std::uint64_t time) {
    std::lock_guard lock(consumer_);
    // Cleared before the ring is drained, so a drop during the drain is still seen by the next
    // read.
    if (lost.exchange(false, std::memory_order_acq_rel)) {
        heard_.pending.clear();
        heard_.lit.reset();
        heard_.pedals = {};
    }
    ring_.consume_all([this](const KeyEntry& e) { heard_.pending.push_back(e); });
    while (!heard_.pending.empty() && heard_.pending.front().time <= time) {
        const KeyEntry e = heard_.pending.front();
        heard_.pending.pop_front();
        if (e.note < 128) {
            heard_.lit.set(e.note, e.value != 0);
        } else if (e.note >= KEY_SUSTAIN && e.note <= KEY_SOFT) {
            heard_.pedals[e.note - KEY_SUSTAIN] = e.value;
        } else if (e.note >= KEY_SLOT0 && e.note < KEY_SLOT0 + 4) {
            heard_.stamps[e.note - KEY_SLOT0] = e.time;
        } else if (e.note == KEY_ALL_OFF) {
            // The slot stamps are left as they are, since they record past moments, not held keys.
            heard_.lit.reset();
            heard_.pedals = {};
        }
    }
    return Heard{heard_.lit, heard_.pedals, heard_.stamps};
}

}  // namespace rhombel::player
