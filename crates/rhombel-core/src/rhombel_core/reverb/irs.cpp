#include "rhombel_core/reverb/irs.hpp"

#include "rhombel_core/reverb/room_shape.hpp"
#include "rhombel_core/reverb/first_generator.hpp"
#include "rhombel_core/reverb/irs_cache.hpp"
#include "rhombel_core/reverb/room_generator.hpp"

namespace rhombel_core::reverb {

std::size_t Irs::length() const noexcept {
    if (const auto* two = std::get_if<Two>(&responses)) return two->left.size();
    return std::get<Four>(responses).ll.size();
}

SharedIrs irs(const dsp::ReverbSpec& spec, double rate, std::uint64_t seed) {
    const IrsKey key = irs_key(spec, rate, seed);
    if (SharedIrs hit = CACHE.find(key)) return hit;

    // Built without the lock: two threads missing on the same key both build, and
    // both entries go in (the older one is found first).
    auto built = std::make_shared<Irs>();
    if (spec.character >= 1 && spec.character <= dsp::ROOM_COUNT) {
        built->responses = room_generator(dsp::ROOMS[spec.character - 1], spec, rate, seed);
    } else {
        Irs::Two two;
        two.left = first_generator(spec, rate, seed, 0x200411);
        two.right = first_generator(spec, rate, seed, 0x200422);
        built->responses = std::move(two);
    }
    SharedIrs shared = std::move(built);
    CACHE.insert(key, shared);
    return shared;
}

}  // namespace rhombel_core::reverb
