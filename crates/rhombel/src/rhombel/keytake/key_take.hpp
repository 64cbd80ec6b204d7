#pragma once
// The live key take: while one is being recorded, every key the player hears from the
// MIDI input or the on-screen keyboard is added to it with its sample time.
#include <cstddef>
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

    // Entries a take holds from its start without growing its list.
    static constexpr std::size_t RESERVED = 8192;

    // Adds (time, kind) while a take is being recorded; an all-notes-off is never
    // recorded. Any thread (the MIDI input's among them); holds the lock for one append,
    // which allocates only when the list outgrows what it holds.
    void played(std::uint64_t time, rhombel_core::midi::EventKind kind);
    // True while a take is being recorded.
    [[nodiscard]] bool recording() const;
    // Starts a take with an empty list of RESERVED entries (replacing any running one).
    // Allocates outside the lock.
    void begin();
    // Ends the take and gives its list, or none when none was being recorded.
    [[nodiscard]] std::optional<std::vector<Entry>> end();

private:
    mutable std::mutex lock_;
    std::optional<std::vector<Entry>> list_;
};

}  // namespace rhombel::keytake
