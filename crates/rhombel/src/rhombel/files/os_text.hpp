#pragma once
// Text that comes from the operating system (arguments, paths) as a JSON file or a window
// shows it: well-formed UTF-8 (checked by rhombel_core::valid_utf8). A message shows such a
// text by rhombel_core::one_line.
#include <string>
#include <string_view>

namespace rhombel {

// The bytes as UTF-8 text, every ill-formed sequence replaced by U+FFFD.
[[nodiscard]] std::string display_text(std::string_view bytes);

}  // namespace rhombel
