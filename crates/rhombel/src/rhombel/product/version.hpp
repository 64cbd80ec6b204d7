#pragma once
// The program's version text, as every deliverable shows it.
#include <string_view>

#include "rhombel_core/version.hpp"

namespace rhombel {

// The version text: "1.1.0 (build <commit>)", the version number and the commit this
// program was configured from ("unknown" outside a checkout). `--version` of both
// programs, the About box and the details report show it; the plug-in's class record
// carries the number alone (rhombel_core::VERSION_NUMBER), as hosts compare it.
[[nodiscard]] std::string_view version();

}  // namespace rhombel
