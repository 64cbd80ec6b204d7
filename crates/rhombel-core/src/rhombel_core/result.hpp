#pragma once
// Errors are values: a fallible step returns Result<T> or Status, whose error is one
// English line written for the user.
#include <expected>
#include <source_location>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace rhombel_core {

template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

// fail("unknown parameter '{}'", name): the error side of a Result or Status.
template <class... Args>
[[nodiscard]] std::unexpected<std::string> fail(fmt::format_string<Args...> f, Args&&... args) {
    return std::unexpected<std::string>(fmt::format(f, std::forward<Args>(args)...));
}

[[nodiscard]] inline std::unexpected<std::string> fail_text(std::string text) {
    return std::unexpected<std::string>(std::move(text));
}

// Aborts with a message on stderr, led by the file and line of the call: for
// invariants that only a programmer can break. Any thread; every build type.
[[noreturn]] void abort_with(const std::string& message,
                             std::source_location where = std::source_location::current()) noexcept;

}  // namespace rhombel_core
