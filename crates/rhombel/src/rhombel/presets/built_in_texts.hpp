#pragma once
#include <array>
#include <string_view>

namespace rhombel {

// The built-in presets' JSON texts, in list order.
extern const std::array<std::string_view, 16> BUILT_IN_TEXTS;

}  // namespace rhombel
