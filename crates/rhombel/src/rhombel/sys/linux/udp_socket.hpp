#pragma once
// UDP sockets on the loop-back address, as the OSC server and its answers use them.
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "rhombel_core/result.hpp"

namespace rhombel::sys::linux {

// The largest datagram a UDP socket sends over IPv4: a longer one fails as a whole.
inline constexpr std::size_t MAX_DATAGRAM = 65507;

// A peer's socket address (IPv4 or IPv6) exactly as a datagram came from it.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    [[nodiscard]] std::uint16_t port() const noexcept;
    // The address as "127.0.0.1:9000" or "[::1]:9000", for messages.
    [[nodiscard]] std::string text() const;
    // 127.0.0.1 with the given port.
    [[nodiscard]] static SocketAddress loopback(std::uint16_t port) noexcept;

    friend bool operator==(const SocketAddress& a, const SocketAddress& b) noexcept;
};

// One UDP socket; closed when dropped. Movable, not copyable.
class UdpSocket {
public:
    UdpSocket() noexcept = default;
    ~UdpSocket();
    UdpSocket(UdpSocket&& other) noexcept;
    UdpSocket& operator=(UdpSocket&& other) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // A socket bound to 127.0.0.1:`port` (0: the system chooses). The error is
    // "port {} is in use by another program" when the address is taken, else
    // "port {} cannot be opened ({system's reason})".
    [[nodiscard]] static rhombel_core::Result<UdpSocket> bind_loopback(std::uint16_t port);

    // A second handle of the same socket (same local port); the system's reason on failure.
    [[nodiscard]] rhombel_core::Result<UdpSocket> duplicate() const;

    // Receives wait at most `ms` milliseconds (0: without a limit); the system's reason on failure.
    [[nodiscard]] rhombel_core::Status set_receive_timeout(unsigned ms) const;

    // The bound local port; the system's reason on failure.
    [[nodiscard]] rhombel_core::Result<std::uint16_t> local_port() const;

    // Waits for one datagram (without a time limit) and stores it at the front of
    // `buffer`; gives its length, or -1 on an error. A socket that was shut down gives 0
    // at once. Blocks; the thread that owns the receive.
    std::ptrdiff_t receive(std::span<std::uint8_t> buffer, SocketAddress& from) noexcept;

    // Sends one datagram without waiting (a full send buffer loses it); false on failure.
    // Any thread.
    bool send_to(std::span<const std::uint8_t> bytes, const SocketAddress& to) const noexcept;

    // Shuts the socket down for reading and writing: a receive waiting on it (in any
    // handle) returns at once. Any thread.
    void shutdown() const noexcept;

private:
    explicit UdpSocket(int fd) noexcept : fd_(fd) {}
    int fd_ = -1;
};

// Binds a fresh socket to 127.0.0.1:0, sends one datagram to `to` and closes it; every
// failure is ignored. Any thread.
void send_once(std::span<const std::uint8_t> bytes, const SocketAddress& to) noexcept;

}  // namespace rhombel::sys::linux
