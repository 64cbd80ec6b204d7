#pragma once
// The help box's table: each key, what it does and where it is on the screen.
#include <string_view>

namespace rhombel::live {

struct HelpRow {
    std::string_view key;  // empty when there is no key for it
    std::string_view what;
    std::string_view where;  // empty when it has no place on the screen
    // In the plug-in, where the row's own text speaks of what it does not have: what
    // it does and where it is there (empty: the same as above).
    std::string_view host_what = {};
    std::string_view host_where = {};
};

}  // namespace rhombel::live
