#pragma once
// Thin services over the desktop: opening a file, folder or web address with its default
// handler, showing a file selected in its folder, putting a text on the clipboard, and a
// one-line description of the system for the diagnostics details. Each gives success or
// a one-line message for the user; none keeps state.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "rhombel/threads/job_result.hpp"
#include "rhombel_core/result.hpp"

namespace rhombel::desktop {

// Opens `target` (a file path, folder or web address) with the desktop's handler
// (xdg-open, given the target as its one argument). Success, or "Linux could not open {}"
// with the target. Waits at most two seconds for the handler; the caller's thread.
[[nodiscard]] rhombel_core::Status open(const std::string& target);

// Opens `target` as `open` does, without a time limit: `open`'s answer is put in the
// result once the handler has ended, however long it takes (success when it ended with
// 0); at once when it cannot be started. A helper stopped first (threads/helpers.hpp)
// leaves the result without an answer and the handler running. Any thread; never waits
// for the handler.
[[nodiscard]] std::shared_ptr<JobResult<rhombel_core::Status>> open_watched(const std::string& target);

// Shows the file selected in the file manager on a helper thread (threads/helpers.hpp): the
// file manager's ShowItems over D-Bus, else xdg-open on the folder. The answer is put in the
// result at once when the path is empty ("{}: {}" with the path and the reason) or names
// nothing ("{} isn't there any more." with the absolute path), else once the file manager or
// xdg-open on the folder has answered, however long that takes: success, or the reason
// neither showed it. A helper stopped first may leave the result without an answer. Any
// thread; never waits.
[[nodiscard]] std::shared_ptr<JobResult<rhombel_core::Status>> show_in_folder(const std::string& path);

// The text as the clipboard gets it: Linux line ends, every carriage return and line
// feed pair becoming a line feed (a lone carriage return stays).
[[nodiscard]] std::string clipboard_text(const std::string& text);

// Puts `clipboard_text(text)` on the clipboard (xclip serves the X11 CLIPBOARD
// selection). Success, or "the clipboard: {}" with the reason. The caller's thread.
[[nodiscard]] rhombel_core::Status copy(const std::string& text);

// The system in one line: "{name}{ version}, kernel {release}" from os-release (NAME,
// else "Linux"; VERSION, else VERSION_ID, else nothing) and uname's release, e.g.
// "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64". Reads /etc/os-release, else
// /usr/lib/os-release.
[[nodiscard]] std::string windows_version();
// The same from a given os-release file and kernel release.
[[nodiscard]] std::string system_line(const std::filesystem::path& os_release, const std::string& kernel);

// A file:// address for an absolute path, every byte but letters, digits, "-._~/"
// percent-encoded.
[[nodiscard]] std::string file_uri(const std::filesystem::path& absolute);

}  // namespace rhombel::desktop
