#pragma once
// The tap file: a WAV copy (2 channels, 32-bit float) of exactly what the output hands
// to the device, written by a thread of its own from a ring that `Pull` fills.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "rhombel/player/base/audio_ring.hpp"

namespace rhombel::player {

struct Tap {
    std::shared_ptr<AudioRing> ring;  // the producing end, for Pull
    std::thread writer;               // ends once `stop` is set and the ring is empty
};

// Creates the file at `path` (or cuts the file there to nothing) by the writers' rule
// (open_in_place: its folder reached by the judged walk, the file opened relative to it, a
// link followed only where the protected-symlinks rule allows), writes its header and
// starts the writer, which drains the ring, brings the header's sizes up to date at least
// once a second, and finishes the file once `stop` is set and the ring is empty. Gives no
// ring after writing "the tap {}: {}" (the path escaped) to stderr when the file cannot be
// made. The data stops growing at the largest size a WAV header can state (4 GiB) rather
// than corrupt it.
[[nodiscard]] Tap tap_start(const std::string& path, double rate, std::shared_ptr<std::atomic<bool>> stop);

}  // namespace rhombel::player
