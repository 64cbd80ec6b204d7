#pragma once
// The velocity table every note-on from a live source may pass through, and the
// last-note word the window shows.
#include <array>
#include <atomic>
#include <cstdint>

namespace rhombel::player {

struct VelocityTable {
    // Identity table, last note 0, `for_all` clear.
    VelocityTable() noexcept {
        for (std::size_t v = 0; v < table.size(); ++v) table[v].store(static_cast<std::uint8_t>(v));
    }

    // Entry v: the velocity an incoming velocity v becomes. Stored by the application.
    std::array<std::atomic<std::uint8_t>, 128> table;
    // ((count + 1) << 16) | (incoming velocity << 8) | played velocity.
    std::atomic<std::uint32_t> last_note{0};
    // When set, notes of the file, OSC, the on-screen keyboard and the follower also
    // pass through `table`.
    std::atomic<std::uint8_t> for_all{0};

    // The played velocity for an incoming one: entry (incoming & 0x7F), with the last-note
    // word updated (its note count wrapping at 65536). Any thread; lock-free.
    std::uint8_t apply(std::uint8_t incoming) noexcept {
        const std::uint8_t v = incoming & 0x7F;
        const std::uint8_t played = table[v].load(std::memory_order_relaxed);
        const std::uint32_t count = ((last_note.load(std::memory_order_relaxed) >> 16) + 1) & 0xFFFF;
        last_note.store((count << 16) | (std::uint32_t{incoming} << 8) | played, std::memory_order_relaxed);
        return played;
    }
};

}  // namespace rhombel::player
