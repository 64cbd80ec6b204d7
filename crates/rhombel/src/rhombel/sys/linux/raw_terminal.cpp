#include "rhombel/sys/linux/raw_terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace rhombel::sys::linux {

namespace {
std::string system_text(int error) { return std::generic_category().message(error); }
}  // namespace

rhombel_core::Result<RawTerminal> RawTerminal::enter() {
    int fd = STDIN_FILENO;
    const bool own = ::isatty(fd) != 1;
    if (own) {
        fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return rhombel_core::fail_text(system_text(errno));
    }
    auto refuse = [&] {
        const int error = errno;
        if (own) (void)::close(fd);
        return rhombel_core::fail_text(system_text(error));
    };
    termios saved{};
    if (::tcgetattr(fd, &saved) != 0) return refuse();
    termios raw = saved;
    ::cfmakeraw(&raw);
    // Output keeps its line endings, so a line written meanwhile still starts at the left.
    raw.c_oflag = saved.c_oflag;
    if (::tcsetattr(fd, TCSANOW, &raw) != 0) return refuse();
    RawTerminal t;
    t.fd_ = fd;
    t.own_fd_ = own;
    t.saved_ = saved;
    return t;
}

RawTerminal::RawTerminal(RawTerminal&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), own_fd_(std::exchange(other.own_fd_, false)), saved_(other.saved_) {}

RawTerminal::~RawTerminal() {
    if (fd_ < 0) return;
    (void)::tcsetattr(fd_, TCSANOW, &saved_);
    if (own_fd_) (void)::close(fd_);
}

bool RawTerminal::key(std::chrono::milliseconds wait) const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0 || (p.revents & POLLIN) == 0) return false;
    unsigned char bytes[64];
    return ::read(fd_, bytes, sizeof bytes) > 0;
}

}  // namespace rhombel::sys::linux
