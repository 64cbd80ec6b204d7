// Fuzzes the reader of the kernel's UDP socket tables: any text, as the IPv4 or the IPv6
// table, for a sender on the loop-back address, is read without a crash or an overrun, and
// a user is named only when the text holds a line for the sender's port.
#include <cstdint>
#include <string_view>

#include "rhombel/sys/linux/socket_owner.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const bool v6 = (data[0] & 1) != 0;
    const auto port = static_cast<std::uint16_t>(data[1] << 8 | data[2]);
    const std::string_view table(reinterpret_cast<const char*>(data + 3), size - 3);
    rhombel::sys::linux::SocketOwners owners;
    rhombel::sys::linux::note_owners(table, v6, rhombel::sys::linux::SocketAddress::loopback(port), owners);
    if (owners.uid && port == 0) __builtin_trap();            // port 0 sends nothing
    if (owners.sockets > 0 && !owners.uid) __builtin_trap();  // a socket found names its owner
    if (owners.sole() && owners.sockets != 1) __builtin_trap();
    return 0;
}
