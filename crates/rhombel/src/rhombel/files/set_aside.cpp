#include "rhombel/files/set_aside.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace rhombel {

rhombel_core::Result<std::filesystem::path> set_aside(const std::filesystem::path& file) {
    for (int n = 1; n < 1000; ++n) {
        std::filesystem::path aside = file;
        aside += n == 1 ? std::string(".unreadable") : ".unreadable-" + std::to_string(n);
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
        if (errno == EEXIST) continue;
        if (errno != EINVAL) return rhombel_core::fail_text(std::strerror(errno));
        // A file system that cannot rename without replacing: a name nothing holds now.
        std::error_code ec;
        if (std::filesystem::symlink_status(aside, ec).type() != std::filesystem::file_type::not_found) continue;
        std::filesystem::rename(file, aside, ec);
        if (ec) return rhombel_core::fail_text(std::generic_category().message(ec.value()));
        return aside;
    }
    return rhombel_core::fail_text(std::strerror(EEXIST));
}

}  // namespace rhombel
