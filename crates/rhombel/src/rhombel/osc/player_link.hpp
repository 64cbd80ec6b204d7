#pragma once
// The OSC server on the running player: what the listener uses of it, and the server's
// start for the live application and the command-line tool.
#include <cstdint>
#include <memory>
#include <string>

#include "rhombel/osc/osc_in.hpp"
#include "rhombel/osc/player_side.hpp"
#include "rhombel/player/player.hpp"

namespace rhombel::osc {

// The player's clock, render-ahead target, channels, velocity table and statistics, shared
// with the listener (copies of the player's shared handles: they outlive the player).
[[nodiscard]] std::shared_ptr<PlayerSide> player_side(const player::Player& player);

// Starts the command-line player's server for `player` on 127.0.0.1:`port`, answering
// pings with `name`: notes, pedals, all-off, pings and limiting reports; the requests for
// the desktop program are counted as ignored. See the other overload.
[[nodiscard]] rhombel_core::Result<OscIn> listen(const player::Player& player, std::uint16_t port, std::string name);

}  // namespace rhombel::osc
