#pragma once
// A sink that passes note-on velocities through the player's velocity table (when the
// table is set for every source) before its port sends them.
#include <memory>

#include "rhombel/midiout/port.hpp"
#include "rhombel/player/base/velocity_table.hpp"

namespace rhombel::midiout {

class Shaped final : public Sink {
public:
    Shaped(std::unique_ptr<Port> port, std::shared_ptr<player::VelocityTable> velocities)
        : port(std::move(port)), velocities(std::move(velocities)) {}
    // A note-on with a velocity other than 0 takes the table's velocity when `for_all` is
    // set (updating the last-note word); everything else passes unchanged. The owner's thread.
    bool send(std::array<std::uint8_t, 3> message) noexcept override;

    std::unique_ptr<Port> port;
    std::shared_ptr<player::VelocityTable> velocities;
};

}  // namespace rhombel::midiout
