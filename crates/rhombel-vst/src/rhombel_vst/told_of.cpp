#include "rhombel_vst/told_of.hpp"

#include "rhombel_core/siphash.hpp"

namespace rhombel_vst {

std::uint64_t told_of(std::string_view text) noexcept {
    // The text's bytes, then 0xFF, as a string is told to a hasher.
    rhombel_core::SipHash13 h;
    for (const char c : text) h.add(static_cast<std::uint8_t>(c));
    h.add(std::uint8_t{0xFF});
    return h.finish();
}

}  // namespace rhombel_vst
