#pragma once
// The version of this build of Rhombel: every deliverable's version text carries it,
// and the engine's span cache names its files with it.
#include <string_view>

namespace rhombel_core {

inline constexpr std::string_view VERSION_NUMBER = "1.1.0";

}  // namespace rhombel_core
