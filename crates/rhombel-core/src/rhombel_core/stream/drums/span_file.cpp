#include "rhombel_core/stream/drums/span_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "rhombel_core/descriptor.hpp"
#include "rhombel_core/judged_walk.hpp"
#include "rhombel_core/siphash.hpp"

namespace rhombel_core::stream::drums {

namespace {

std::uint64_t load_le(const std::uint8_t* p, std::size_t n) noexcept {
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < n; ++i) m |= std::uint64_t{p[i]} << (8 * i);
    return m;
}

void put_le(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The cache folder's path, without touching the disk.
std::optional<std::filesystem::path> cache_folder() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg) / "rhombel-spans";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / ".cache" / "rhombel-spans";
    return std::nullopt;
}

// Size and last-write time (100 ns since 1601) of the running program's file.
std::optional<std::pair<std::uint64_t, std::uint64_t>> program_details() {
    struct stat st {};
    if (::stat("/proc/self/exe", &st) != 0) return std::nullopt;
    constexpr std::int64_t EPOCH_GAP = 11644473600;  // seconds from 1601 to 1970
    const auto secs = static_cast<std::int64_t>(st.st_mtim.tv_sec) + EPOCH_GAP;
    const std::uint64_t time =
        static_cast<std::uint64_t>(secs) * 10'000'000ull + static_cast<std::uint64_t>(st.st_mtim.tv_nsec / 100);
    return std::pair{static_cast<std::uint64_t>(st.st_size), time};
}

// The cache folder, reached by the judged walk (judged_walk.hpp) and held open, when it is
// a folder of the user's own, made private (0700) where others may use it. One that
// another account's link leads to is that account's (the walk allows nothing else), and
// is not used. With `make`, the folder and its parent (".cache", or the XDG cache folder) are made,
// 0700, where they are missing; never a folder above them, such as a home folder that is
// not there. None on any failure, a link that the walk refuses included.
std::shared_ptr<const OpenFolder> cache_folder_open(const std::filesystem::path& folder, bool make) noexcept {
    try {
        const std::filesystem::path parent = folder.parent_path();
        auto walk = JudgedWalk::start(folder);
        if (!walk || !walk->through(parent.parent_path())) return nullptr;
        const auto mode = make ? std::optional<mode_t>(0700) : std::nullopt;
        if (!walk->through(parent.filename(), mode) || !walk->through(folder.filename(), mode)) return nullptr;
        if (walk->missing() != 0) return nullptr;
        struct stat st {};
        if (::fstat(walk->fd(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return nullptr;
        if ((st.st_mode & 077) != 0) {
            const Descriptor dir(::openat(walk->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (dir.get() < 0 || ::fchmod(dir.get(), 0700) != 0) return nullptr;
        }
        return walk->hold();
    } catch (...) {
        return nullptr;  // out of memory for a path: no cache this time
    }
}

std::atomic<std::uint64_t> temp_counter{0};

}  // namespace

std::uint64_t siphash13(std::span<const std::uint8_t> bytes) noexcept {
    SipHash13 h;
    h.add(bytes);
    return h.finish();
}

std::uint64_t span_check(std::string_view key) noexcept {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (const char c : key) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 0x100000001B3ull;
    }
    return static_cast<std::uint64_t>(key.size()) ^ h;
}

std::uint64_t span_name_hash(std::string_view key, std::uint64_t program_size, std::uint64_t program_time) noexcept {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(key.size() + SPAN_VERSION.size() + 18);
    bytes.insert(bytes.end(), key.begin(), key.end());
    bytes.push_back(0xFF);
    put_le(bytes, program_size);
    put_le(bytes, program_time);
    bytes.insert(bytes.end(), SPAN_VERSION.begin(), SPAN_VERSION.end());
    bytes.push_back(0xFF);
    return siphash13(bytes);
}

std::optional<SpanFile> span_file(std::string_view key) {
    if (!SPANS_ON_DISK.load(std::memory_order_acquire)) return std::nullopt;
    const auto details = program_details();
    if (!details) return std::nullopt;
    auto folder = cache_folder();
    if (!folder) return std::nullopt;
    const std::uint64_t name = span_name_hash(key, details->first, details->second);
    return SpanFile{*folder / fmt::format("{:016x}.span", name), span_check(key)};
}

std::optional<double> read_span(const SpanFile& file) {
    const auto folder = cache_folder_open(file.path.parent_path(), false);
    if (!folder) return std::nullopt;
    // Without blocking: a named pipe planted here must not hold the render up; anything but
    // a plain file is passed over below.
    const Descriptor fd(
        ::openat(folder->fd(), file.path.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 16) return std::nullopt;
    std::array<std::uint8_t, 17> buf{};
    std::size_t got = 0;
    while (got < buf.size()) {
        const ssize_t r = ::read(fd.get(), buf.data() + got, buf.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    if (got != 16) return std::nullopt;
    if (load_le(buf.data(), 8) != file.check) return std::nullopt;
    const std::uint64_t bits = load_le(buf.data() + 8, 8);
    double span = 0.0;
    std::memcpy(&span, &bits, sizeof span);
    if (!std::isfinite(span) || span < SPAN_LOW || span > SPAN_HIGH) return std::nullopt;
    return span;
}

void store_span(const SpanFile& file, double span) noexcept {
    try {
        const auto folder = cache_folder_open(file.path.parent_path(), true);
        if (!folder) return;
        const int dir = folder->fd();
        std::string name = file.path.filename().string();
        std::string temp =
            name.substr(0, name.find('.')) + fmt::format(".part{}-{}", ::getpid(), temp_counter.fetch_add(1));
        Descriptor fd(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0) return;
        std::array<std::uint8_t, 16> bytes{};
        std::uint64_t bits = 0;
        std::memcpy(&bits, &span, sizeof bits);
        for (std::size_t i = 0; i < 8; ++i) {
            bytes[i] = static_cast<std::uint8_t>(file.check >> (8 * i));
            bytes[8 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
        }
        std::size_t put = 0;
        bool ok = true;
        while (put < bytes.size()) {
            const ssize_t w = ::write(fd.get(), bytes.data() + put, bytes.size() - put);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            put += static_cast<std::size_t>(w);
        }
        if (::close(fd.release()) != 0) ok = false;
        if (!ok || ::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) ::unlinkat(dir, temp.c_str(), 0);
    } catch (...) {
        // Out of memory while naming the temporary: nothing is stored.
    }
}

}  // namespace rhombel_core::stream::drums
