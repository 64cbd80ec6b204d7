#pragma once
// The user's own folders as the desktop names them: Documents (the XDG user folder) and
// the per-user settings folder.
#include <filesystem>
#include <optional>

namespace rhombel::desktop {

// documents = true: the Documents folder named by $XDG_CONFIG_HOME/user-dirs.dirs
// (XDG_DOCUMENTS_DIR), else $HOME/Documents. documents = false: the settings folder,
// $XDG_CONFIG_HOME, else $HOME/.config. None when neither the file nor an absolute HOME
// names one. The folder need not exist. Any thread; reads the environment and one small
// file on every call.
[[nodiscard]] std::optional<std::filesystem::path> known_folder(bool documents);

}  // namespace rhombel::desktop
