#pragma once
// The live key take: while one is being recorded, every key the player hears from the
// MIDI input or the on-screen keyboard is added to it with its sample time.
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "rhombel_core/midi/event_kind.hpp"

namespace rhombel::keytake {

class KeyTake {
public:
    using Entry = std::pair<std::uint64_t, rhombel_core::midi::EventKind>;

    // Adds (time, kind) while a take is being recorded; an all-notes-off is never
    // recorded. Any thread; holds the lock for one append (which may allocate).
    void played(std::uint64_t time, rhombel_core::midi::EventKind kind);
    // True while a take is being recorded.
    [[nodiscard]] bool recording() const;
    // Starts a take with an empty list (replacing any running one).
    void begin();
    // Ends the take and gives its list, or none when none was being recorded.
    [[nodiscard]] std::optional<std::vector<Entry>> end();

private:
    mutable std::mutex lock_;
    std::optional<std::vector<Entry>> list_;
};

}  // namespace rhombel::keytake
