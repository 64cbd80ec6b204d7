#pragma once
// The program's version text, as `--version` and the About box show it.
#include <string_view>

namespace rhombel {

// The tool's version text: "1.1.0 (build <commit>)", the commit this program was
// configured from ("unknown" outside a checkout).
[[nodiscard]] std::string_view version();

}  // namespace rhombel
