#pragma once
// The impulse responses of a sound's room, synthesised from its reverb settings, rate
// and seed, and kept in a small process-wide cache.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "rhombel_core/reverb/reverb_spec.hpp"

namespace rhombel_core::reverb {

// A room's responses: immutable once built, shared by reference counting between the
// cache and its users.
struct Irs {
    // The first generator: one response per output, all of equal length.
    struct Two {
        std::vector<float> left;
        std::vector<float> right;
    };
    // The room generator: one response per (input, output) pair, all of equal length.
    // The first letter is the input (the source), the second the output (the ear).
    struct Four {
        std::vector<float> ll;
        std::vector<float> lr;
        std::vector<float> rl;
        std::vector<float> rr;
    };

    std::variant<Two, Four> responses;

    // Samples in each response.
    [[nodiscard]] std::size_t length() const noexcept;
};

using SharedIrs = std::shared_ptr<const Irs>;

// The responses for reverb settings at a sample rate (Hz) and seed. Room numbers 1..28
// give a Four from the room generator, any other number a Two from the first generator.
// Equal decay, size, predelay, brightness, room number, rate and seed give the same
// responses (the amount plays no part). Any thread except the render thread: a cache
// miss synthesises for up to about a second and allocates up to a few hundred MB for
// the longest rooms; the cache lock is held only to look up and to insert.
[[nodiscard]] SharedIrs irs(const dsp::ReverbSpec& spec, double rate, std::uint64_t seed);

}  // namespace rhombel_core::reverb
