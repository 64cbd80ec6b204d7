/*
 * Gives each sample format its short name, and "f32" for a value outside the enumeration.
 */
#include "rhombel/files/format.hpp"

namespace rhombel {

std::string_view format_name(Format format) noexcept {
    switch (format) {
        case Format::F32: return "f32";
        case Format::S24: return "s24";
        case Format::S16: return "s16";
    }
    return "f32";
}

}  // namespace rhombel
