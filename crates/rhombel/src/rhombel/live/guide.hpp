#pragma once
// The user guide: an HTML file shipped with the desktop program, in "help/index.html"
// beside the program file or in "share/rhombel/help/index.html" of the prefix the
// program is installed under; the product's online help page when neither is there.
// Any thread; nothing here starts the desktop's opener.
#include <filesystem>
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

// Opening the guide found from `start`: what is opened and what the status line says
// before and after the desktop's handler has answered.
struct Opening {
    std::string target;   // the guide's file, or the online guide's address
    std::string started;  // while the handler runs: "Opening the user guide: {}" with the target
    std::string opened;   // once the handler has opened it: which guide is opening in the browser
    std::string address;  // the online guide, named when the handler fails
    // The status line's message once the handler has answered: `opened`, or why the
    // guide can't open and where the online guide is.
    [[nodiscard]] std::string answered(const rhombel_core::Status& answer) const;
};
[[nodiscard]] Opening opening(const std::optional<std::filesystem::path>& start, const product::Product& product);

// The guide of the running program (or of the desktop program, from a plug-in) with the
// product record in force.
[[nodiscard]] Opening opening(bool host);

}  // namespace rhombel::live::guide
