/*
 * Wraps IPv4 and IPv6 socket addresses and an owning UDP descriptor. A UdpSocket closes its
 * descriptor exactly once: moving hands it over and leaves -1 behind, while duplicate makes a
 * second descriptor for the same kernel socket. Binding always uses the IPv4 loop-back address,
 * and send_once builds on it for a single datagram from a short-lived socket.
 */
#include "rhombel/sys/linux/udp_socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace rhombel::sys::linux {

std::uint16_t SocketAddress::port() const noexcept {
    if (storage.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(storage).sin_port);
    if (storage.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(storage).sin6_port);
    return 0;
}

// The brackets keep an IPv6 address's own colons apart from the port, as in "[::1]:9000"; any
// other family gives "?".
std::string SocketAddress::text() const {
    char host[INET6_ADDRSTRLEN] = "?";
    if (storage.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(storage).sin_addr, host, sizeof host);
        return fmt::format("{}:{}", host, port());
    }
    if (storage.ss_family == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(storage).sin6_addr, host, sizeof host);
        return fmt::format("[{}]:{}", host, port());
    }
    return "?";
}

SocketAddress SocketAddress::loopback(std::uint16_t port) noexcept {
    SocketAddress a;
    auto& in = reinterpret_cast<sockaddr_in&>(a.storage);
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.length = sizeof(sockaddr_in);
    return a;
}

bool operator==(const SocketAddress& a, const SocketAddress& b) noexcept {
    // Compares the raw bytes up to the length, so besides address and port it also takes in IPv4
    // padding and the IPv6 flow and scope fields.
    return a.length == b.length && std::memcmp(&a.storage, &b.storage, a.length) == 0;
}

UdpSocket::~UdpSocket() {
    if (fd_ >= 0) ::close(fd_);
}

UdpSocket::UdpSocket(UdpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    // Without this check a self-move would close the descriptor and then keep its stale number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

// With port 0 the kernel picks a free port, which local_port then reports.
rhombel_core::Result<UdpSocket> UdpSocket::bind_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return rhombel_core::fail("port {} cannot be opened ({})", port, std::strerror(errno));
    // Owns the descriptor before bind is tried, so the failing returns below close it too.
    UdpSocket s(fd);
    const SocketAddress a = SocketAddress::loopback(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a.storage), a.length) != 0) {
        if (errno == EADDRINUSE) return rhombel_core::fail("port {} is in use by another program", port);
        return rhombel_core::fail("port {} cannot be opened ({})", port, std::strerror(errno));
    }
    return s;
}

// Both descriptors refer to one socket, so a receive timeout or a shutdown made through either
// affects both, yet each is closed on its own.
rhombel_core::Result<UdpSocket> UdpSocket::duplicate() const {
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return rhombel_core::fail_text(std::strerror(errno));
    return UdpSocket(fd);
}

rhombel_core::Status UdpSocket::set_receive_timeout(unsigned ms) const {
    // 1500 ms becomes 1 s and 500000 µs; 0 means waiting without a limit.
    const timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
        return rhombel_core::fail_text(std::strerror(errno));
    return {};
}

rhombel_core::Result<std::uint16_t> UdpSocket::local_port() const {
    SocketAddress a;
    // getsockname reads this as the room available and overwrites it with the address's real size.
    a.length = sizeof a.storage;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a.storage), &a.length) != 0)
        return rhombel_core::fail_text(std::strerror(errno));
    return a.port();
}

// Gives -1 with errno set on an error or timeout. 0 can be an empty datagram, and a datagram
// longer than the buffer is cut to fit.
std::ptrdiff_t UdpSocket::receive(std::span<std::uint8_t> buffer, SocketAddress& from) noexcept {
    from.length = sizeof from.storage;
    const ssize_t n =
        ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from.storage), &from.length);
    return n;
}

// Never waits: a full send buffer gives false, as does any other failure.
bool UdpSocket::send_to(std::span<const std::uint8_t> bytes, const SocketAddress& to) const noexcept {
    const ssize_t n = ::sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                               reinterpret_cast<const sockaddr*>(&to.storage), to.length);
    return n == static_cast<ssize_t>(bytes.size());
}

// Wakes a thread blocked in receive while keeping the descriptor open, so its number cannot be
// reused under that thread.
void UdpSocket::shutdown() const noexcept {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void send_once(std::span<const std::uint8_t> bytes, const SocketAddress& to) noexcept {
    // Port 0 takes any free port; failures here and in the send are dropped silently.
    auto s = UdpSocket::bind_loopback(0);
    if (!s) return;
    (void)s->send_to(bytes, to);
}

}  // namespace rhombel::sys::linux
