/*
 * Copies a saved file's path and words the line that tells the user how it went; copy_path records
 * the outcome and copy_line reads it.
 */
#include "rhombel/video/hand/copy_state.hpp"

#include <string_view>

#include <fmt/format.h>

#include "rhombel/desktop/shell.hpp"

namespace rhombel::video::hand {

std::string copy_line(const CopyState& copy, std::chrono::steady_clock::time_point now) {
    constexpr std::string_view how = "A click on the path, or Ctrl+C, copies it.";
    switch (copy.result) {
        case CopyState::Result::Never: return std::string(how);
        case CopyState::Result::Copied:
            // At exactly two seconds the hint is back, as the comparison is strict.
            return now - copy.at < MESSAGE_SHOWN ? std::string("Copied.") : std::string(how);
        case CopyState::Result::Failed: {
            // The sentence adds its own full stop, so those ending the error are removed: "No
            // display." doesn't end in two.
            std::string why = copy.error;
            while (!why.empty() && why.back() == '.') why.pop_back();
            return fmt::format("The path couldn't be copied: {}.", why);
        }
    }
    return std::string(how);
}

void copy_path(const std::string& path, CopyState& copy, std::chrono::steady_clock::time_point now) {
    const auto done = rhombel::desktop::copy(path);
    copy.at = now;
    copy.result = done ? CopyState::Result::Copied : CopyState::Result::Failed;
    copy.error = done ? std::string() : done.error();
}

}  // namespace rhombel::video::hand
