#include "rhombel/cli/checks.hpp"

#include <string>

#include <fmt/format.h>

#include "rhombel_core/numtext.hpp"

namespace rhombel {

CLI::Validator udp_port_check() {
    return CLI::Validator(
        [](std::string& v) -> std::string {
            if (rhombel_core::numtext::parse_unsigned(v, 65535)) return {};
            return fmt::format("'{}' is not a whole number from 0 to 65535", v);
        },
        "");
}

}  // namespace rhombel
