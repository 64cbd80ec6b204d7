#pragma once
// The room side of building a kit engine: the optional convolution room, the key that
// names it, and the engine's output gain.
#include <cstdint>
#include <optional>
#include <string>

#include "rhombel_core/params/params.hpp"
#include "rhombel_core/stream/room/room.hpp"

namespace rhombel_core::stream::drums {

// The kit's linear output gain at 0 dB (gain and space_level both 0): the scale that
// brings the summed voices to their playing level. 3.967, not 4.
inline constexpr double KIT_OUTPUT_SCALE = 3.967;

// The engine's room: none when "reverb_amount" is not above 0; else the responses for
// the sound's reverb settings, rate (Hz, > 0) and seed from the impulse-response cache
// (synthesised on a miss), two or four convolvers staggered over the late blocks, and
// the wet gain 0.8 x amount. The shared responses are released before returning. Build
// thread only: a miss may take about a second, and a room holds up to tens of MB.
[[nodiscard]] std::optional<room::Room> build_room(const params::Params& params, double rate, std::uint64_t seed);

// What identifies the room: "off" without reverb, else the reverb settings' text,
// " at ", the rate, " seed " and the seed. Depends only on those. Allocates.
[[nodiscard]] std::string room_key(const params::Params& params, double rate, std::uint64_t seed);

// The linear output gain, applied after the equaliser and the room:
// 10^((gain + space_level) / 20) x KIT_OUTPUT_SCALE, rounded to a 32-bit float. Any thread.
[[nodiscard]] float output_gain(const params::Params& params);

}  // namespace rhombel_core::stream::drums
