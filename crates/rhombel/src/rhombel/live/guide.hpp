#pragma once
// The user guide: an HTML file shipped with the desktop program, in "help/index.html"
// beside the program file or in "share/rhombel/help/index.html" of the prefix the
// program is installed under; the product's online help page when neither is there.
// GUI thread (it starts the desktop's opener and waits for it briefly).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "rhombel/product/product.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::live::guide {

// The program file the guide is looked up from: this program's own file, or in a
// plug-in's host (`host`) the desktop program "rhombel" found on PATH. None when not found.
[[nodiscard]] std::optional<std::filesystem::path> starting_path(bool host);

// The guide's file for a starting path, or the reason it is not there: "no installed {}
// was found" with the product name, or "no help/index.html in {}" with the folder.
[[nodiscard]] rhombel_core::Result<std::filesystem::path> find(const std::optional<std::filesystem::path>& start,
                                                               const product::Product& product);

// Opens the guide found from `start` with `open` (the desktop's opener) and gives the
// status line's message: which guide is opening in the browser, or why none can.
[[nodiscard]] std::string guide(const std::optional<std::filesystem::path>& start, const product::Product& product,
                                const std::function<rhombel_core::Status(const std::string&)>& open);

// The same for the running program (or the plug-in), with the desktop's opener and the
// product record in force.
[[nodiscard]] std::string open_guide(bool host);

}  // namespace rhombel::live::guide
