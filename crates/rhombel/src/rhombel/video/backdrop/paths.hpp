#pragma once
// Whether a path may serve as a song video's backdrop photo, and the photo's messages.
#include <cstdint>
#include <string>

#include "rhombel_core/result.hpp"

namespace rhombel::video::backdrop {

// Where a path lies: on a network file system, not a whole (absolute) path, or local.
enum class PathKind : std::uint8_t { Network = 0, NotWhole = 1, Local = 2 };

// NotWhole for an empty path, one that does not start with "/" or one longer than 1000
// characters; Network when its file system is a network one; else Local. Any thread;
// asks the file system.
[[nodiscard]] PathKind local_path(const std::string& path);

// Nothing when the path names a local regular JPEG or PNG file (extension "jpg", "jpeg"
// or "png" in any ASCII case) of at most 50,000,000 bytes; else the network, cannot-be-read,
// gone or too-large message. Any thread; asks the file system.
[[nodiscard]] rhombel_core::Status allowed(const std::string& path);

// The path's file name as text (U+FFFD for what is not UTF-8); the whole path when it has
// no file name.
[[nodiscard]] std::string name_of(const std::string& path);

// The lower-case extension of the path's file name ("" when none or not text).
[[nodiscard]] std::string extension_of(const std::string& path);

// "The background picture {} isn't there any more."
[[nodiscard]] std::string gone(const std::string& path);
// "The background picture {} is too large. Choose one under 100 megapixels and 50 MB."
[[nodiscard]] std::string too_large(const std::string& path);
// "The background picture {} couldn't be read. Choose a JPEG or PNG photo."
[[nodiscard]] std::string unreadable(const std::string& path);
// "The background picture {} is on the network. Copy it to this PC first."
[[nodiscard]] std::string on_network(const std::string& path);

// The largest photo file read, in bytes.
inline constexpr std::uint64_t MAX_FILE_BYTES = 50000000;

}  // namespace rhombel::video::backdrop
