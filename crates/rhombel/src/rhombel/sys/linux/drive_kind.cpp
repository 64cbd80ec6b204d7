/*
 * Asks statfs for the type number of the file system holding a path, climbing one folder at a time
 * until a level answers, and looks that number up in a fixed list of network types.
 */
#include "rhombel/sys/linux/drive_kind.hpp"

#include <sys/vfs.h>

#include <cstdint>

namespace rhombel::sys::linux {

namespace {

bool network_type(std::uint64_t magic) {
    switch (magic) {
        case 0x6969:      // NFS
        case 0x517B:      // SMB
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x5346414F:  // AFS
        case 0x73757245:  // Coda
        case 0x564C:      // NCP
        case 0x01021997:  // 9P
            return true;
        default: return false;
    }
}

}  // namespace

bool on_network(const std::string& path) noexcept {
    try {
        std::string at = path;
        for (int guard = 0; guard < 4096 && !at.empty(); ++guard) {
            struct statfs info {};
            if (::statfs(at.c_str(), &info) == 0) {
                // Narrowed to 32 bits first, since a signed 32-bit f_type holding 0xFF534D42 would
                // sign-extend and match no case.
                return network_type(static_cast<std::uint64_t>(static_cast<std::uint32_t>(info.f_type)));
            }
            const std::size_t slash = at.find_last_of('/');
            if (slash == std::string::npos) {
                return false;
            }
            // "/a/b" becomes "/a", then "/", which can shrink no further; the loop's counter ends
            // the climb if even that fails.
            at.resize(slash == 0 ? 1 : slash);
            if (at == "/" && ::statfs("/", &info) == 0) {
                return network_type(static_cast<std::uint64_t>(static_cast<std::uint32_t>(info.f_type)));
            }
        }
    } catch (...) {
    }
    return false;
}

}  // namespace rhombel::sys::linux
