#pragma once
// The one box open over the live program's main window. Only the kinds the
// application core itself opens are here; the window's boxes add theirs.
#include <cstddef>
#include <variant>

namespace rhombel::live {

struct Dialog {
    // The slot settings box: the slot it shows and the focused row and column.
    struct Slots {
        std::size_t slot = 0;
        std::size_t row = 0;
        std::size_t column = 0;
    };
    std::variant<Slots> kind;
};

}  // namespace rhombel::live
