#pragma once
// The room subcommand: a reverb setting's impulse responses written to a WAV file, so that
// the room can be measured outside the program.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "rhombel/jobs/room_args.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel {

// The lowest rate the responses are written at: below it a reverb's bands, up to
// 16 kHz, would mostly lie above the highest frequency the rate holds (at 1 Hz the
// responses were a few samples long).
inline constexpr std::uint32_t MIN_ROOM_RATE = 8000;
// The highest rate the responses are written at: above it the synthesis would need
// several GB and the file could outgrow a WAV header.
inline constexpr std::uint32_t MAX_ROOM_RATE = 768000;

// Makes the reverb settings (the default knobs with reverb_amount 0.3, then --type, then
// each --set) and writes their responses as 32-bit float samples to an extensible WAV
// file: four channels for a room (left source to left and right microphone, then the
// right source to both), two for the first generator, as many frames as the longest
// response. The file is replaced whole or left as it was, in a folder that must be there
// already. Fails with one line: a rate outside MIN_ROOM_RATE to MAX_ROOM_RATE, an unknown type, a bad
// --set, the reverb being off, or "cannot write {output}: {system's text}" (a missing
// folder: "No such file or directory"). Caller's thread; the synthesis takes up to a few
// seconds and memory in proportion to the rate.
[[nodiscard]] rhombel_core::Status write_room(RoomArgs args);

}  // namespace rhombel
