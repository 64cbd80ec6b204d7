#pragma once
// The copy state of a saved-file panel, kept by the box that shows the panel.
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

}  // namespace rhombel::video::hand
