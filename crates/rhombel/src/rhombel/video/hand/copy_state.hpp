#pragma once
// The copy state of a saved-file panel, kept by the box that shows the panel, and the
// copy itself. GUI thread.
#include <chrono>
#include <cstdint>
#include <string>

namespace rhombel::video::hand {

// Whether the path was copied, when, and how it went. Starts never copied.
struct CopyState {
    enum class Result : std::uint8_t { Never, Copied, Failed };
    Result result = Result::Never;
    std::chrono::steady_clock::time_point at{};
    std::string error;  // when failed
};

// How long a passing message stays before what it stood in for shows again: the copy
// line's "Copied.", and another message over the composing program's video progress.
inline constexpr std::chrono::seconds MESSAGE_SHOWN{2};

// The copy line for the state at `now`.
[[nodiscard]] std::string copy_line(const CopyState& copy, std::chrono::steady_clock::time_point now);

// Puts the path on the clipboard and notes when and how it went (a click on the path,
// or Ctrl+C while the panel is shown).
void copy_path(const std::string& path, CopyState& copy, std::chrono::steady_clock::time_point now);

}  // namespace rhombel::video::hand
