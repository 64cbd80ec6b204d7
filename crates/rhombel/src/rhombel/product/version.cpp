/*
 * Formats the version text once, on first use, into a static string that outlives the returned
 * views.
 */
#include "rhombel/product/version.hpp"

#include <string>

#include <fmt/format.h>

#ifndef RHOMBEL_BUILD_ID
#define RHOMBEL_BUILD_ID "unknown"
#endif

namespace rhombel {

std::string_view version() {
    static const std::string text = fmt::format("{} (build {})", rhombel_core::VERSION_NUMBER, RHOMBEL_BUILD_ID);
    return text;
}

}  // namespace rhombel
