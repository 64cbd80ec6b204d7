#pragma once
// Which local user owns the UDP socket a datagram came from, read from the kernel's socket
// tables (/proc/net/udp and /proc/net/udp6), and whether that socket holds its port alone.
// A peer on the loop-back address is a socket on this machine, and its address and port
// name that socket in the tables, unless several sockets share the port: Linux lets
// sockets of any users share one when each was bound with SO_REUSEADDR, and a socket of
// another user may have sent from it and closed before the lookup.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "rhombel/sys/linux/udp_socket.hpp"

namespace rhombel::sys::linux {

// What the tables say about the sockets that may have sent from one address and port:
// the sockets bound to exactly that address, or to the wildcard address, with that port.
struct SocketOwners {
    std::optional<std::uint32_t> uid;  // the owner of the first socket found
    std::size_t sockets = 0;           // matching sockets found
    bool incomplete = false;           // the table was cut short (too long, unreadable)

    // The owner of the one socket that matches, or none: no socket found, several (the
    // port is shared, so any of them may have sent), or a table that was not read whole.
    [[nodiscard]] std::optional<std::uint32_t> sole() const noexcept {
        if (sockets != 1 || incomplete) return std::nullopt;
        return uid;
    }
};

// Notes in `owners` the socket of one table line (the text of /proc/net/udp when `v6` is
// false, of /proc/net/udp6 when true) if it may be the sender `from`. A heading, a short,
// odd or overlong line, or a sender that is neither IPv4 nor IPv6, changes nothing.
// Pure; any thread.
void note_owner(std::string_view line, bool v6, const SocketAddress& from, SocketOwners& owners) noexcept;

// The lines of a whole table text passed to note_owner, one after another. Pure.
void note_owners(std::string_view table, bool v6, const SocketAddress& from, SocketOwners& owners) noexcept;

// Reads both tables (each at most MAX_SOCKET_TABLE_BYTES, through a fixed buffer) for the
// sender `from`. A table that cannot be opened counts as empty when it does not exist (no
// IPv6), as incomplete otherwise. Blocks on the file reads only; allocates nothing beyond
// its buffer. Any thread (the OSC listener's).
[[nodiscard]] SocketOwners udp_owners(const SocketAddress& from) noexcept;

inline constexpr std::size_t MAX_SOCKET_TABLE_BYTES = 32u << 20;

// Whether one more socket, of any user, could be bound to the sender's address and port
// now: tried with a socket of its own bound with SO_REUSEADDR and closed at once. True
// when the sockets holding the port were bound with SO_REUSEADDR too (another user's
// socket may then have shared it, sent and gone), or when nothing holds it; false when
// the port is held by sockets that share it with no other user (bound without
// SO_REUSEADDR; SO_REUSEPORT shares only with sockets of the same user); none when the
// test itself failed. The trial socket may, for the microseconds it is bound, take a
// datagram meant for a shared port's sockets. Any thread; blocks on nothing.
[[nodiscard]] std::optional<bool> port_shareable(const SocketAddress& from) noexcept;

}  // namespace rhombel::sys::linux
