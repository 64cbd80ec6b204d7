#pragma once
// Reading JSON text from outside (preset files, the plug-in's state, the settings and the
// video choices): bounded in depth, so that no reader builds, and no writer pretty-prints,
// a tower of thousands of nested arrays.
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "rhombel_core/result.hpp"

namespace rhombel {

// The deepest nesting of arrays and objects a reader takes; the files read nest a few
// levels.
inline constexpr std::size_t MAX_JSON_DEPTH = 64;

// Whether no array or object in `text` lies more than `depth` levels deep, strings passed
// over. For text that is not JSON the answer only says that much of it reads. Any thread;
// allocates nothing.
[[nodiscard]] bool nested_within(std::string_view text, std::size_t depth) noexcept;

// Parses JSON text from outside. A byte-order mark is refused ("parse error at line 1,
// column 1: a byte-order mark is not JSON"), and so is nesting deeper than MAX_JSON_DEPTH
// ("arrays and objects nested more than 64 deep"); otherwise the error is the parser's
// description with its line and column ("parse error at line 1, column 2: syntax error
// while parsing value - invalid literal"), never a byte of the text. Any thread.
[[nodiscard]] rhombel_core::Result<nlohmann::json> parse_json(std::string_view text);

}  // namespace rhombel
