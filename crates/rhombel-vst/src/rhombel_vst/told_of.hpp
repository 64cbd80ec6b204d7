#pragma once
// The hash by which the plug-in tells whether the sound the host holds is still the
// sound in the editor.
#include <cstdint>
#include <string_view>

namespace rhombel_vst {

// SipHash-1-3 with both keys 0 over the text's bytes followed by one byte 0xFF. Any
// thread; no allocation.
[[nodiscard]] std::uint64_t told_of(std::string_view text) noexcept;

}  // namespace rhombel_vst
