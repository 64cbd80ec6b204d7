/*
 * Gives move_new the names to try beside the file itself: for a.json, a.json.unreadable, then
 * a.json.unreadable-2 and so on.
 */
#include "rhombel/files/set_aside.hpp"

#include "rhombel/files/move_new.hpp"

namespace rhombel {

rhombel_core::Result<std::string> set_aside(const OpenFolder& folder, const std::string& name) {
    return move_new(folder, name, folder, [&](int n) {
        return name + (n == 1 ? std::string(".unreadable") : ".unreadable-" + std::to_string(n));
    });
}

}  // namespace rhombel
