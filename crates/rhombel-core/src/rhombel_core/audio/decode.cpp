#include "rhombel_core/audio/decode.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "rhombel_core/audio/flac.hpp"
#include "rhombel_core/audio/wav.hpp"
#include "rhombel_core/open_whole.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel_core::audio {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

constexpr const char* NEITHER = "neither a FLAC nor a WAV file";

bool starts_as(const std::vector<std::uint8_t>& b, const char* magic) {
    return b.size() >= 4 && std::memcmp(b.data(), magic, 4) == 0;
}

// The most bytes read from one file: a WAV file's own limit (its RIFF size is 32 bits).
constexpr std::uint64_t MAX_FILE_BYTES = 0xFFFFFFFFull + 8;
constexpr const char* TOO_LARGE = "the file is larger than 4 GiB, the most a WAV file can be";

// The whole file, or the system's text for why it cannot be read. Only a regular file is
// read (rhombel_core::open_whole); a file whose first bytes already show it is neither
// FLAC nor WAV is not read further; one larger than MAX_FILE_BYTES is refused.
Result<std::vector<std::uint8_t>> read_all(const std::filesystem::path& path) {
    const auto fd = open_whole(path.string(), Takes::files);
    if (!fd) return fail_text(fd.error());
    std::unique_ptr<std::FILE, FileCloser> file(::fdopen(*fd, "rb"));
    if (!file) {
        const int err = errno;
        ::close(*fd);
        return fail_text(std::strerror(err));
    }
    std::vector<std::uint8_t> bytes(4);
    bytes.resize(std::fread(bytes.data(), 1, 4, file.get()));
    if (std::ferror(file.get())) return fail_text(std::strerror(errno));
    if (!starts_as(bytes, "fLaC") && !starts_as(bytes, "RIFF")) return bytes;
    struct stat st {};
    if (::fstat(::fileno(file.get()), &st) == 0 && S_ISREG(st.st_mode)) {
        if (static_cast<std::uint64_t>(st.st_size) > MAX_FILE_BYTES) return fail_text(TOO_LARGE);
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    }
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
        if (bytes.size() + n > MAX_FILE_BYTES) return fail_text(TOO_LARGE);
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (n < sizeof chunk) break;
    }
    if (std::ferror(file.get())) return fail_text(std::strerror(errno));
    return bytes;
}

Result<Decoded> decode_named(const std::filesystem::path& path, const std::string& shown) {
    auto bytes = read_all(path);
    if (!bytes) return fail("{}: {}", shown, bytes.error());
    std::vector<std::uint8_t>& b = *bytes;

    if (starts_as(b, "RIFF")) {
        auto decoded = wav(b);
        if (!decoded) return fail("{}: {}", shown, decoded.error());
        return decoded;
    }
    if (!starts_as(b, "fLaC")) return fail("{}: {}", shown, NEITHER);

    auto decoded = flac(b);
    if (decoded) return decoded;
    // Some writers store a minimum block size that the stream does not keep to; the
    // frames themselves may still be sound.
    const bool streaminfo_first = b.size() >= 13 && (b[4] & 0x7F) == 0;
    if (streaminfo_first && (b[8] != b[10] || b[9] != b[11])) {
        b[8] = b[10];
        b[9] = b[11];
        auto again = flac(b);
        if (again) return again;
    }
    return fail("{}: {}", shown, decoded.error());
}

}  // namespace

Result<Decoded> decode(const std::filesystem::path& path) {
    const std::string shown = one_line(path.native());
    try {
        return decode_named(path, shown);
    } catch (const std::bad_alloc&) {
        return fail("{}: not enough memory to read the file", shown);
    }
}

}  // namespace rhombel_core::audio
