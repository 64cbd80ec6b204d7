#include "rhombel/sys/linux/socket_owner.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace rhombel::sys::linux {
namespace {

// A table line is about 150 bytes; anything much longer is not one.
constexpr std::size_t MAX_LINE = 512;

std::optional<unsigned> hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    return std::nullopt;
}

// Exactly 4 or 8 hex digits as a number.
std::optional<std::uint32_t> hex_word(std::string_view s) noexcept {
    if (s.size() != 4 && s.size() != 8) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : s) {
        const auto d = hex_digit(c);
        if (!d) return std::nullopt;
        v = v << 4 | *d;
    }
    return v;
}

std::optional<std::uint32_t> decimal(std::string_view s) noexcept {
    if (s.empty() || s.size() > 10) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

// A socket's local end as the table prints it: the address is the kernel's words in
// network byte order, each printed as a number of this machine's byte order, so copying
// the numbers back into memory gives the address's bytes.
struct Local {
    std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first 4
    std::uint16_t port = 0;
};

std::optional<Local> local_of(std::string_view field, bool v6) noexcept {
    const std::size_t words = v6 ? 4 : 1;
    if (field.size() != words * 8 + 5 || field[words * 8] != ':') return std::nullopt;
    Local local;
    for (std::size_t w = 0; w < words; ++w) {
        const auto v = hex_word(field.substr(w * 8, 8));
        if (!v) return std::nullopt;
        std::memcpy(local.bytes.data() + w * 4, &*v, 4);
    }
    const auto port = hex_word(field.substr(words * 8 + 1));
    if (!port) return std::nullopt;
    local.port = static_cast<std::uint16_t>(*port);
    return local;
}

// The sender's address as the bytes a table line would show for a socket that sent from it,
// and whether a line of the table (`v6` or not) can hold such a socket at all.
bool may_have_sent(const Local& local, bool v6, const SocketAddress& from) noexcept {
    if (local.port != from.port() || from.port() == 0) return false;
    static constexpr std::array<std::uint8_t, 16> ANY{};
    static constexpr std::array<std::uint8_t, 12> MAPPED{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (from.storage.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(from.storage);
        if (!v6) {
            // Bound to the sender's address, or to 0.0.0.0.
            return std::memcmp(local.bytes.data(), &in.sin_addr, 4) == 0 ||
                   std::memcmp(local.bytes.data(), ANY.data(), 4) == 0;
        }
        // A dual-stack socket: bound to "::", or to the sender's address mapped into IPv6.
        if (local.bytes == ANY) return true;
        return std::memcmp(local.bytes.data(), MAPPED.data(), 12) == 0 &&
               std::memcmp(local.bytes.data() + 12, &in.sin_addr, 4) == 0;
    }
    if (from.storage.ss_family == AF_INET6 && v6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(from.storage);
        return std::memcmp(local.bytes.data(), &in6.sin6_addr, 16) == 0 || local.bytes == ANY;
    }
    return false;
}

}  // namespace

void note_owner(std::string_view line, bool v6, const SocketAddress& from, SocketOwners& owners) noexcept {
    if (line.size() > MAX_LINE) return;
    // "sl: local remote st tx:rx tr:when retrnsmt uid ..." separated by blanks.
    std::array<std::string_view, 8> field{};
    std::size_t n = 0, i = 0;
    while (n < field.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        field[n++] = line.substr(start, i - start);
    }
    if (n < field.size()) return;
    const std::string_view slot = field[0];
    if (slot.size() < 2 || slot.back() != ':' || !decimal(slot.substr(0, slot.size() - 1))) return;
    const auto local = local_of(field[1], v6);
    const auto uid = decimal(field[7]);
    if (!local || !uid || !may_have_sent(*local, v6, from)) return;
    ++owners.sockets;
    if (!owners.uid) owners.uid = *uid;
}

void note_owners(std::string_view table, bool v6, const SocketAddress& from, SocketOwners& owners) noexcept {
    while (!table.empty()) {
        const std::size_t end = table.find('\n');
        note_owner(table.substr(0, end), v6, from, owners);
        if (end == std::string_view::npos) break;
        table.remove_prefix(end + 1);
    }
}

namespace {

// Feeds one table file to note_owner line by line through a fixed buffer.
void read_table(const char* path, bool v6, const SocketAddress& from, SocketOwners& owners) noexcept {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) owners.incomplete = true;
        return;
    }
    std::array<char, 16384> buffer;
    std::size_t held = 0;   // bytes of an unfinished line at the buffer's front
    bool skipping = false;  // inside a line too long for the buffer: dropped up to its end
    std::size_t total = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data() + held, buffer.size() - held);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            owners.incomplete = true;
            break;
        }
        if (got == 0) {
            if (held > 0 && !skipping) note_owner(std::string_view(buffer.data(), held), v6, from, owners);
            break;
        }
        total += static_cast<std::size_t>(got);
        if (total > MAX_SOCKET_TABLE_BYTES) {
            owners.incomplete = true;
            break;
        }
        std::string_view text(buffer.data(), held + static_cast<std::size_t>(got));
        for (std::size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1)) {
            if (!skipping) note_owner(text.substr(0, end), v6, from, owners);
            skipping = false;
        }
        if (text.size() == buffer.size()) {
            skipping = true;  // a line that fills the whole buffer is no table line
            held = 0;
        } else {
            std::memmove(buffer.data(), text.data(), text.size());
            held = text.size();
        }
    }
    ::close(fd);
}

}  // namespace

std::optional<bool> port_shareable(const SocketAddress& from) noexcept {
    const int family = from.storage.ss_family;
    if ((family != AF_INET && family != AF_INET6) || from.port() == 0) return std::nullopt;
    const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    const int on = 1;
    std::optional<bool> shareable;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0) {
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&from.storage), from.length) == 0) {
            shareable = true;
        } else if (errno == EADDRINUSE) {
            shareable = false;
        }
    }
    ::close(fd);
    return shareable;
}

SocketOwners udp_owners(const SocketAddress& from) noexcept {
    SocketOwners owners;
    read_table("/proc/net/udp", false, from, owners);
    read_table("/proc/net/udp6", true, from, owners);
    return owners;
}

}  // namespace rhombel::sys::linux
