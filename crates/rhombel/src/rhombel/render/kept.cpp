#include "rhombel/render/kept.hpp"

namespace rhombel::render {

rhombel_core::Status Kept::add(std::span<const float> left, std::span<const float> right, std::uint64_t /*kept*/) {
    return store_.append(left, right);
}

rhombel_core::Status Kept::finish(std::uint64_t kept) { return store_.finish(kept); }

}  // namespace rhombel::render
