#pragma once
// The GL library's shader cache, judged as the program's own cache is. Mesa keeps it in a
// folder it finds by path and writes there by path, outside the judged walk; where the walk
// would not reach that folder as the caller's own, the library is told to keep no cache.
#include <filesystem>
#include <optional>

namespace rhombel::live::window {

// The folder the GL library keeps its cache in (its mesa_shader_cache folder is made
// there), in the library's own order: MESA_SHADER_CACHE_DIR, else the older
// MESA_GLSL_CACHE_DIR, else XDG_CACHE_HOME, else ".cache" in the account's home folder as
// the password database names it (not HOME). None when none of them names one. Any thread.
[[nodiscard]] std::optional<std::filesystem::path> gl_cache_home();

// Whether the GL library may keep its cache in `home`: the judged walk (judged_walk.hpp)
// reaches it and it is a folder of the caller's own, or it is missing and the folder the
// library would make it in is. A folder that another account's link leads to is that
// account's, never the caller's. Any thread; blocks on the file system.
[[nodiscard]] bool gl_cache_home_ours(const std::filesystem::path& home);

// Switches the GL library's disk cache off for this process and the programs it starts
// (MESA_SHADER_CACHE_DISABLE, and MESA_GLSL_CACHE_DISABLE for older libraries) unless
// its home is ours; true when it did. The main thread, in the working folder the GL
// library will see, before any other thread starts and before the window's GL context is
// made.
bool keep_gl_cache_ours();

}  // namespace rhombel::live::window
