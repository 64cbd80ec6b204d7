#include "rhombel/files/read_whole.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rhombel {

rhombel_core::Result<std::string> read_whole(const std::string& path, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return rhombel_core::fail_text(std::strerror(errno));
    std::string data;
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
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
    }
    ::close(fd);
    return data;
}

}  // namespace rhombel
