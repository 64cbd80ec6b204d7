#include "rhombel/files/read_whole.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace rhombel {

namespace {

// The bytes of the file open at `fd`, which this closes, by read_whole's bounds.
rhombel_core::Result<std::string> read_open(int fd, std::size_t limit, std::string_view starts_with) {
    std::string data;
    // A plain file's size is known: its bytes are read into room made once.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        data.reserve(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), limit));
    char buf[65536];
    while (true) {
        // Until the leading bytes are in, only as many as they need are asked for.
        const std::size_t want = data.size() < starts_with.size() ? starts_with.size() - data.size() : sizeof buf;
        const ssize_t n = ::read(fd, buf, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return rhombel_core::fail_text(std::strerror(err));
        }
        if (n == 0) break;
        if (data.size() + static_cast<std::size_t>(n) > limit) {
            ::close(fd);
            return rhombel_core::fail("the file is larger than {} MiB", limit >> 20);
        }
        data.append(buf, static_cast<std::size_t>(n));
        if (data.size() == starts_with.size() && !data.starts_with(starts_with)) break;
    }
    ::close(fd);
    return data;
}

}  // namespace

rhombel_core::Result<std::string> read_whole(const std::string& path, std::size_t limit, std::string_view starts_with,
                                             rhombel_core::Takes takes) {
    const auto opened = rhombel_core::open_whole(path, takes);
    if (!opened) return std::unexpected(opened.error());
    return read_open(*opened, limit, starts_with);
}

rhombel_core::Result<std::string> read_whole_at(int folder, const std::string& name, std::size_t limit,
                                                bool through_link) {
    const auto opened = rhombel_core::open_whole_at(folder, name, through_link);
    if (!opened) return std::unexpected(opened.error());
    return read_open(*opened, limit, {});
}

}  // namespace rhombel
