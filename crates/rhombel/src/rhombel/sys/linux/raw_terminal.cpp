#include "rhombel/sys/linux/raw_terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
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
    : fd_(std::exchange(other.fd_, -1)),
      own_fd_(std::exchange(other.own_fd_, false)),
      heard_(other.heard_),
      ended_(other.ended_),
      saved_(other.saved_) {}

RawTerminal::~RawTerminal() {
    if (fd_ < 0) return;
    (void)::tcsetattr(fd_, TCSANOW, &saved_);
    if (own_fd_) (void)::close(fd_);
}

bool RawTerminal::key(std::chrono::milliseconds wait) {
    if (ended_) {
        std::this_thread::sleep_for(wait);
        return false;
    }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
    if ((p.revents & POLLIN) == 0) {
        ended_ = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        return false;
    }
    unsigned char bytes[64];
    const ssize_t n = ::read(fd_, bytes, sizeof bytes);
    if (n == 0 || (n < 0 && errno == EIO)) ended_ = true;
    if (n <= 0) return false;
    // The end of input that `script` passes on: the terminal's end-of-file character, which
    // the line discipline keeps as a NUL when it comes before raw mode is on.
    const bool end_of_input = !heard_ && n == 1 && (bytes[0] == 0x04 || bytes[0] == 0x00);
    heard_ = true;
    return !end_of_input;
}

}  // namespace rhombel::sys::linux
