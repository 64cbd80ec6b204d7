/*
 * Finds where the GL library would keep its disk cache and switches that cache off when the place
 * is not the caller's own. The path comes from the environment or else the password database;
 * ownership is then read from folders opened by the judged walk.
 */
#include "rhombel/live/window/gl_cache.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "rhombel_core/judged_walk.hpp"

namespace rhombel::live::window {
namespace {

// The value of the first of `names` that is set, as the GL library reads it.
std::optional<std::filesystem::path> first_set(std::initializer_list<const char*> names) {
    // A variable set to an empty text still counts as set and ends the search.
    for (const char* name : names)
        if (const char* value = std::getenv(name)) return std::filesystem::path(value);
    return std::nullopt;
}

// The account's home folder from the password database.
std::optional<std::filesystem::path> account_home() {
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit; the size is only a first try, as ERANGE below
    // doubles it. From 16384, six doublings reach 1048576, where one more ERANGE leaves no entry.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    // Copied into a path here, since pw_dir points into the buffer that goes with this call.
    return std::filesystem::path(found->pw_dir);
}

// Asks the open descriptor, so the answer is about the folder that was reached, even if its path
// has since come to name another.
bool callers_folder(const rhombel_core::OpenFolder& folder) {
    struct stat st {};
    return ::fstat(folder.fd(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace

std::optional<std::filesystem::path> gl_cache_home() {
    if (auto named = first_set({"MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DIR", "XDG_CACHE_HOME"})) return named;
    if (auto home = account_home()) return *home / ".cache";
    return std::nullopt;
}

bool gl_cache_home_ours(const std::filesystem::path& home) {
    try {
        const auto parent = rhombel_core::open_folder(home.parent_path());
        if (!parent) return false;
        if (const auto reached = rhombel_core::open_folder(**parent, home.filename())) return callers_folder(**reached);
        // The library makes the folder itself, in its parent.
        struct stat st {};
        // errno is read straight after the failed call, before callers_folder can change it. Links
        // are not followed, so a dangling link counts as present and gives false.
        return ::fstatat((*parent)->fd(), home.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
               callers_folder(**parent);
    } catch (...) {
        return false;  // out of memory for a path
    }
}

bool keep_gl_cache_ours() {
    const auto home = gl_cache_home();
    // With no home found, the variables stay untouched.
    if (!home || gl_cache_home_ours(*home)) return false;
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    ::setenv("MESA_GLSL_CACHE_DISABLE", "true", 1);
    return true;
}

}  // namespace rhombel::live::window
