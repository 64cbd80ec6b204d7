#pragma once
// Where the program keeps presets and recordings: the Documents folder, or a fallback
// under the user's data folder when the desktop names no Documents folder.
#include <filesystem>
#include <optional>
#include <string>

namespace rhombel {

// The Documents folder with the current product's name appended; none when no Documents
// folder is named. Nothing is created. Any thread.
[[nodiscard]] std::optional<std::filesystem::path> documents_folder();

// $XDG_DATA_HOME (else $HOME/.local/share, else the temporary folder), then "Ferrowick",
// then the current product's name. Nothing is created. Any thread.
[[nodiscard]] std::filesystem::path fallback_folder();

// The home folder of every program where nothing closer names one (the desktop program's
// own folder, the plug-in's "home.txt"): $RHOMBEL_HOME as given when it is set, else
// documents_folder(), else fallback_folder(). Nothing is created. Any thread.
[[nodiscard]] std::filesystem::path home_folder();

// The note shown at start when the home folder is the fallback because no Documents
// folder is named: "Linux didn't name your Documents folder, so your presets and
// recordings are kept in {home}."; none otherwise. Paths compare component by component.
[[nodiscard]] std::optional<std::string> fallback_note(const std::filesystem::path& home);

// The name a preset is shown under: the current product's default preset name for
// "default" (exact, case-sensitive), the name itself otherwise.
[[nodiscard]] std::string shown_name(const std::string& name);

}  // namespace rhombel
