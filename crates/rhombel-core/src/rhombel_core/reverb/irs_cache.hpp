#pragma once
// The process-wide cache of built impulse responses.
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "rhombel_core/reverb/reverb_spec.hpp"
#include "rhombel_core/reverb/irs.hpp"

namespace rhombel_core::reverb {

// Seven words compared exactly: the bit patterns of decay, size, predelay and
// brightness, the room number, the bit pattern of the rate, and the seed.
using IrsKey = std::array<std::uint64_t, 7>;

[[nodiscard]] IrsKey irs_key(const dsp::ReverbSpec& spec, double rate, std::uint64_t seed) noexcept;

// At most CAPACITY entries, oldest first; every member locks, none holds the lock
// beyond its own call. Any thread except the render thread (blocks on the lock).
class IrsCache {
public:
    static constexpr std::size_t CAPACITY = 6;

    // The oldest entry with this key, or null.
    [[nodiscard]] SharedIrs find(const IrsKey& key) const;

    // Appends an entry, first removing the oldest when the cache is full. Allocates.
    void insert(const IrsKey& key, SharedIrs irs);

    [[nodiscard]] std::size_t size() const;

private:
    mutable std::mutex lock_;
    std::vector<std::pair<IrsKey, SharedIrs>> entries_;
};

// Empty at start; lives until the process ends.
extern IrsCache CACHE;

}  // namespace rhombel_core::reverb
