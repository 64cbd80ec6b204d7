#pragma once
// The audio ring between the render thread (producer) and the output's pull (consumer):
// interleaved stereo 32-bit float samples, lock-free, fixed capacity.
#include <boost/lockfree/spsc_queue.hpp>

namespace rhombel::player {

using AudioRing = boost::lockfree::spsc_queue<float>;

}  // namespace rhombel::player
