#pragma once
// A private calibration cache home (XDG_CACHE_HOME) for one test, with the disk cache
// switched on; the environment and the flag come back when it ends.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

#include "rhombel_core/stream/drums/span_file.hpp"

namespace kit_test {

namespace fs = std::filesystem;
using rhombel_core::stream::drums::SPANS_ON_DISK;

class CacheHome {
public:
    CacheHome() {
        char pattern[] = "/tmp/rhombel-span-test-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr) std::abort();
        root_ = made;
        const char* old = std::getenv("XDG_CACHE_HOME");
        if (old) old_ = old;
        ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
        was_on_ = SPANS_ON_DISK.exchange(true);
    }
    ~CacheHome() {
        SPANS_ON_DISK.store(was_on_);
        if (old_)
            ::setenv("XDG_CACHE_HOME", old_->c_str(), 1);
        else
            ::unsetenv("XDG_CACHE_HOME");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path folder() const { return root_ / "cache" / "rhombel-spans"; }

private:
    fs::path root_;
    std::optional<std::string> old_;
    bool was_on_ = false;
};

// The bytes of a cache file: the check value, then the span's bits, little-endian.
inline std::vector<std::uint8_t> span_bytes(std::uint64_t check, double span) {
    std::vector<std::uint8_t> b;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &span, 8);
    for (std::uint64_t v : {check, bits})
        for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return b;
}

// Writes the bytes as the whole file at `path`, making its folder first.
inline void plant(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kit_test
