#pragma once
// What the OSC listener uses of the running player: its sample clock, its render-ahead
// target, its event and command channels, its velocity table and its limiter reduction.
#include <cstdint>

#include "rhombel_core/midi/event_kind.hpp"

namespace rhombel::osc {

// Called on the listener thread (and `take_reduction` on the limiting-report thread);
// no call blocks or waits for the render thread.
class PlayerSide {
public:
    virtual ~PlayerSide() = default;
    // The sample clock's now plus the render-ahead target, in frames.
    [[nodiscard]] virtual std::uint64_t stamp() const noexcept = 0;
    // The output rate in Hz.
    [[nodiscard]] virtual double rate() const noexcept = 0;
    // Sends a timed event on the player's event channel; a full or closed channel drops it.
    virtual void event(std::uint64_t time, std::uint8_t channel, rhombel_core::midi::EventKind kind) noexcept = 0;
    // Sends all-off on the player's command channel, as the panic action does.
    virtual void all_off() noexcept = 0;
    // A note-on velocity (1..127) through the velocity table when it applies to every
    // source, updating the last-note word; gives the velocity to play.
    [[nodiscard]] virtual std::uint8_t velocity(std::uint8_t incoming) noexcept = 0;
    // Takes the largest limiter reduction (dB, never negative) since the last take.
    [[nodiscard]] virtual float take_reduction() noexcept = 0;
};

}  // namespace rhombel::osc
