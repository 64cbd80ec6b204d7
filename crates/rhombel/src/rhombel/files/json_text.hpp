#pragma once
// JSON text as the tool prints it: numbers in their shortest form that reads back the
// same (whole ones with ".0"), infinities and NaN as null, members sorted by key.
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace rhombel {

// The value in the pretty layout: two spaces of indentation a level, one element or
// member a line, ": " between key and value, "[]" and "{}" for empty containers, strings
// with quotes, backslashes and control characters escaped and everything else as it is.
// Object members come in byte order of their keys. No final line end. Any thread.
[[nodiscard]] std::string pretty_json(const nlohmann::json& value);

}  // namespace rhombel
