#pragma once
// Preset identifiers: "builtin:" + a base preset name, "set:" + a built-in preset's
// index (the list form held at run time) or name (the kept form written to the
// settings file and sent over OSC), "file:" + a path, or a bare path. Stateless
// functions of a text; any thread.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace rhombel::live {

// The kept form: "set:" + index becomes "set:" + that preset's name; anything else
// comes back unchanged.
[[nodiscard]] std::string kept_preset_id(std::string_view id);

// The list form of an identifier that names something that can be opened: "set:" + a
// name becomes "set:" + its index; "builtin:" and file identifiers come back as given
// when the base preset exists or the path is a file. None otherwise. Looks at the file
// system for file identifiers.
[[nodiscard]] std::optional<std::string> list_preset_id(std::string_view id);

// The display name: the default preset's name, a built-in's name or a file's stem.
[[nodiscard]] std::string preset_name_of(std::string_view id);

// The built-in index of an index text: an optional "+", ASCII digits only, fitting 64
// bits and below the number of built-ins. None otherwise.
[[nodiscard]] std::optional<std::size_t> built_in_index(std::string_view text);

// The stem of a path's last component ("\" and "/" both separate): the name less its
// last extension; a name whose only dot leads stays whole; "", a root or a name ".."
// give "". Ill-formed UTF-8 becomes U+FFFD.
[[nodiscard]] std::string path_stem(std::string_view path);

}  // namespace rhombel::live
