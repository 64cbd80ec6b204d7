/*
 * Gathers timed key events in an optional list behind one mutex; whether the list is there is
 * itself the recording flag, so the two change together.
 */
#include "rhombel/keytake/key_take.hpp"

#include <utility>

namespace rhombel::keytake {

void KeyTake::played(std::uint64_t time, rhombel_core::midi::EventKind kind) {
    if (kind.tag == rhombel_core::midi::EventKind::Tag::AllOff) return;
    std::lock_guard lock(lock_);
    if (list_) list_->emplace_back(time, kind);
}

bool KeyTake::recording() const {
    std::lock_guard lock(lock_);
    return list_.has_value();
}

void KeyTake::begin() {
    std::vector<Entry> fresh;
    fresh.reserve(RESERVED);
    std::optional<std::vector<Entry>> old;
    {
        std::lock_guard lock(lock_);
        // The replaced list lands in old, declared outside this scope, so its memory is freed
        // after the lock is released.
        old = std::exchange(list_, std::move(fresh));
    }
}

std::optional<std::vector<KeyTake::Entry>> KeyTake::end() {
    std::optional<std::vector<Entry>> taken;
    std::lock_guard lock(lock_);
    std::swap(taken, list_);
    return taken;
}

}  // namespace rhombel::keytake
