#include "rhombel/product/version.hpp"

#ifndef RHOMBEL_BUILD_ID
#define RHOMBEL_BUILD_ID "unknown"
#endif

namespace rhombel {

std::string_view version() { return "1.1.0 (build " RHOMBEL_BUILD_ID ")"; }

}  // namespace rhombel
