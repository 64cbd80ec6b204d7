#include "rhombel/files/move_new.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace rhombel {

namespace {

// Moves `name` to `to_name` where nothing holds it: 0, or the errno (EEXIST: taken).
int move_to_free(int from, const std::string& name, int to, const std::string& to_name) {
    if (::renameat2(from, name.c_str(), to, to_name.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return errno;
    // A file system that cannot rename without replacing: only to a name nothing holds now.
    struct stat st {};
    if (::fstatat(to, to_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(from, name.c_str(), to, to_name.c_str()) == 0 ? 0 : errno;
}

}  // namespace

rhombel_core::Result<std::string> move_new(const OpenFolder& from, const std::string& name, const OpenFolder& to,
                                           const std::function<std::string(int n)>& name_for) {
    int error = EEXIST;
    for (int n = 1; n <= MOST_NEW_NAMES && error == EEXIST; ++n) {
        std::string to_name = name_for(n);
        error = move_to_free(from.fd(), name, to.fd(), to_name);
        if (error == 0) return to_name;
    }
    return rhombel_core::fail_text(std::generic_category().message(error));
}

}  // namespace rhombel
