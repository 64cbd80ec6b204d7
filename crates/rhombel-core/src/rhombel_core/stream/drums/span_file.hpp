#pragma once
// The on-disk cache of calibrated piece spans: one 16-byte file per key text and
// program build, in the user's own cache folder ($XDG_CACHE_HOME/rhombel-spans, by
// default ~/.cache/rhombel-spans, mode 0700), reached by the judged walk of every writer
// (rhombel_core/judged_walk.hpp) and used relative to the folder it reached: a link that
// another user put in a shared sticky folder on the way is not followed, and then there is
// no cache. Every failure here is silent: the caller measures instead, or does not store.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "rhombel_core/version.hpp"

namespace rhombel_core::stream::drums {

// Whether piece builds read and write the disk cache. False at start; the desktop and
// command-line entries set it once, before any engine is built; the plug-in never does.
inline std::atomic<bool> SPANS_ON_DISK{false};

// Where the span of one key text lives, and the check value its file must carry.
struct SpanFile {
    std::filesystem::path path;
    std::uint64_t check = 0;
};

// The cache file for a key text: nothing when SPANS_ON_DISK is false, when the cache
// folder cannot be named (neither XDG_CACHE_HOME nor HOME is an absolute path) or when
// the running program's file details cannot be read. Any thread; reads the
// environment and stats the program file; touches no cache file.
[[nodiscard]] std::optional<SpanFile> span_file(std::string_view key);

// The span stored in a cache file: present only when the file is a regular file of
// exactly 16 bytes in a folder the user owns and nobody else may use (one that others
// may use is made private first, unless another user's link led to it), its first eight
// bytes equal the check value and its span is a value calibration can produce (finite,
// 3..90 dB).
[[nodiscard]] std::optional<double> read_span(const SpanFile& file);

// Stores a span: creates the folder and its parent (0700) where they are missing, and
// never a folder above them, checks the folder as read_span does, writes the 16 bytes
// to a temporary created exclusively beside the target (never through a link) and
// renames it over the target. A failure leaves no temporary behind and is ignored.
void store_span(const SpanFile& file, double span) noexcept;

// The smallest and largest spans calibration produces, in dB.
inline constexpr double SPAN_LOW = 3.0;
inline constexpr double SPAN_HIGH = 90.0;

// The version text that takes part in the file names: a new version calibrates afresh.
inline constexpr std::string_view SPAN_VERSION = VERSION_NUMBER;

// SipHash-1-3 with an all-zero key over a byte string.
[[nodiscard]] std::uint64_t siphash13(std::span<const std::uint8_t> bytes) noexcept;

// The key text's length in bytes XOR its 64-bit FNV-1a hash.
[[nodiscard]] std::uint64_t span_check(std::string_view key) noexcept;

// The name hash of a key text for a program file of this size and last-write time
// (100-nanosecond intervals since 1601-01-01 UTC).
[[nodiscard]] std::uint64_t span_name_hash(std::string_view key, std::uint64_t program_size,
                                           std::uint64_t program_time) noexcept;

}  // namespace rhombel_core::stream::drums
