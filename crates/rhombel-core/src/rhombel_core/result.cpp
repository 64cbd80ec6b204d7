#include "rhombel_core/result.hpp"

#include <cstdio>
#include <cstdlib>

namespace rhombel_core {

void abort_with(const std::string& message, std::source_location where) noexcept {
    std::fprintf(stderr, "%s:%u: %s\n", where.file_name(), static_cast<unsigned>(where.line()), message.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace rhombel_core
